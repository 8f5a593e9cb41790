#include "ui_common/outside_choices.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

#include <algorithm>

#include "ui_common/outside_text.h"
#include "ui_common/plain_text.h"

namespace vardelo::ui {

namespace {

// Keeps the open list no wider than the window the box sits in: Qt widens it to its
// longest entry, up to the screen, and its end (where a coded control may sit) goes.
class PopupBound : public QObject {
public:
    PopupBound(QComboBox* box) : QObject(box), box_(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* popup = static_cast<QWidget*>(watched);
            const QWidget* form = box_->window();
            const int widest = std::max(box_->width(), form->width());
            if (popup->width() > widest) {
                const int left = std::max(popup->x(), form->mapToGlobal(QPoint(0, 0)).x());
                popup->setGeometry(left, popup->y(), widest, popup->height());
            }
        }
        return false;
    }

private:
    QComboBox* box_;
};

// A surrogate pair or a code ("<U+202E>") is never cut in two.
qsizetype headEnd(const QString& coded, qsizetype end) {
    end = std::min(end, coded.size());
    if (end > 0 && end < coded.size() && coded.at(end - 1).isHighSurrogate()) --end;
    const qsizetype open = coded.lastIndexOf(QLatin1Char('<'), end - 1);
    if (open >= 0 && end - open < 8 && coded.mid(open, 3) == QLatin1String("<U+") &&
        coded.indexOf(QLatin1Char('>'), open) >= end)
        end = open;
    return end;
}

qsizetype tailStart(const QString& coded, qsizetype start) {
    start = std::max<qsizetype>(0, start);
    if (start > 0 && start < coded.size() && coded.at(start).isLowSurrogate()) ++start;
    const qsizetype close = coded.indexOf(QLatin1Char('>'), start);
    if (close >= 0 && close - start < 8) {
        const qsizetype open = coded.lastIndexOf(QLatin1String("<U+"), close);
        if (open >= 0 && open < start && close - open < 12) start = close + 1;
    }
    return start;
}

// Breaks show as codes too: an entry is one line.
QString oneLine(QString text) {
    for (const char16_t c : {u'\n', u'\r', u'\t'})
        text.replace(QChar(c), QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    return text;
}

}  // namespace

QString outsideChoiceText(const QString& name, int limit) {
    limit = std::max(limit, 16);
    const qsizetype half = limit / 2;
    // Only both ends are looked at, each a little more than shows, coded.
    if (name.size() <= limit) {
        const QString whole = oneLine(outsideName(name, 0));
        if (whole.size() <= limit) return whole;
    }
    const QString head = oneLine(outsideText(name.left(half + 1)));
    const QString tail = oneLine(outsideText(name.right(half + 1)));
    QString shown = head.left(headEnd(head, half)) + QChar(0x2026) +
                    tail.mid(tailStart(tail, tail.size() - (limit - half)));
    // White space at the name's own ends shows, as outsideName marks it.
    for (qsizetype i = 0; i < shown.size() && shown.at(i).isSpace(); ++i) shown[i] = QChar(0x2423);
    for (qsizetype i = shown.size() - 1; i >= 0 && shown.at(i).isSpace(); --i) shown[i] = QChar(0x2423);
    return shown;
}

void prepareOutsideChoices(QComboBox* box) {
    if (!box) return;
    // Sized by a few characters, not by the entries: a long name would widen the dialog.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(12);
    // Cut in the middle: a name's end (and a control coded there) stays in sight.
    box->view()->setTextElideMode(Qt::ElideMiddle);
    static const char* const kPrepared = "vardeloOutsideChoices";
    if (!box->property(kPrepared).toBool()) {
        box->setProperty(kPrepared, true);
        auto* bound = new PopupBound(box);
        if (QWidget* popup = box->view()->parentWidget()) popup->installEventFilter(bound);
        // The box tells the whole of its current name on hover too.
        QObject::connect(box, &QComboBox::currentIndexChanged, box, [box](int index) {
            box->setToolTip(index < 0 ? QString() : box->itemData(index, Qt::ToolTipRole).toString());
        });
    }
}

void addOutsideChoice(QComboBox* box, const QString& name, const QVariant& data) {
    if (!box) return;
    box->addItem(outsideChoiceText(name, kChoiceNameLimit), data);
    // Both ends again, so the tooltip shows what the entry hides between them.
    const QString told = outsideChoiceText(name, kShownTextLimit - 16);
    box->setItemData(box->count() - 1, plainToolTip(told), Qt::ToolTipRole);
    if (box->currentIndex() == box->count() - 1) box->setToolTip(plainToolTip(told));
}

}  // namespace vardelo::ui
