#include "ui_common/snack_bar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include "ui_common/contrast.h"
#include "ui_common/plain_text.h"

namespace vardelo::ui {

namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;
constexpr int kMaxLines = 3;
constexpr int kLabelMargin = 14;
constexpr const char* kFullText = "snackFullText";

// At most kMaxLines lines of the text in that width, the last cut with an ellipsis: the start
// of a message (what failed) stays readable however long the rest is, and the bar never
// covers the dialog it reports on.
QString clampedText(const QString& text, const QFont& font, int width) {
    const QString bounded = shownText(text);
    QTextLayout layout(bounded, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    const QFontMetrics fm(font);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == kMaxLines - 1) {
            const QString rest = bounded.mid(line.textStart());
            lines << (line.textStart() + line.textLength() < bounded.size()
                          ? fm.elidedText(rest.simplified(), Qt::ElideRight, width)
                          : rest.trimmed());
            break;
        }
        lines << bounded.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

void place(QLabel* label) {
    QWidget* window = label->parentWidget();
    if (!window) return;
    const int width = std::min(kMaxWidth, std::max(120, window->width() - 2 * kMargin));
    label->setFixedWidth(width);
    label->ensurePolished();
    label->setText(clampedText(label->property(kFullText).toString(), label->font(), width - 2 * kLabelMargin));
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, window->height() - label->height() - kMargin);
    label->raise();
}

// Keeps the message at the bottom while its window is resized.
class Follower : public QObject {
public:
    explicit Follower(QLabel* label) : QObject(label), label_(label) {
        label->parentWidget()->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && watched == label_->parentWidget()) place(label_);
        return false;
    }

private:
    QLabel* label_;
};

}  // namespace

namespace {

// The light ink of every message, whatever the theme: the tones below are dark enough for it.
const QColor kSnackInk(0xF8, 0xF8, 0xF8);

QColor toneBase(SnackTone tone) {
    switch (tone) {
        case SnackTone::success: return QColor(0x2E, 0x7D, 0x32);
        case SnackTone::warning: return QColor(0xE6, 0x51, 0x00);
        case SnackTone::failure: return QColor(0xC6, 0x28, 0x28);
        case SnackTone::info: return QColor(0x15, 0x65, 0xC0);
        case SnackTone::neutral: break;
    }
    return QColor(0x32, 0x32, 0x32);
}

}  // namespace

QString snackToneColor(SnackTone tone) {
    // Each tone as it is, or the nearest darker shade of it on which the ink reads (the
    // orange of a warning is too light for white text).
    return readableOn(toneBase(tone), kSnackInk).name();
}

void showSnackBar(QWidget* from, const QString& text, std::chrono::milliseconds duration) {
    SnackBarManager::instance().show(from, text, duration);
}

void showSnackBar(QWidget* from, const QString& text, SnackTone tone, std::chrono::milliseconds duration) {
    SnackBarManager::instance().show(from, text, duration, tone);
}

SnackBarManager& SnackBarManager::instance() {
    static SnackBarManager manager;
    return manager;
}

void SnackBarManager::show(QWidget* from, const QString& text, std::chrono::milliseconds duration,
                           SnackTone tone) {
    if (!from) return;
    QWidget* window = from->window();
    prune();
    // One message per window: the new one replaces the old.
    for (auto& e : entries_) {
        if (e.window == window && e.label) e.label->deleteLater(), e.label = nullptr;
    }
    prune();

    auto* label = new QLabel(window);
    label->setObjectName(QStringLiteral("snackBar"));
    label->setTextFormat(Qt::PlainText);
    label->setProperty(kFullText, text);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMargin(kLabelMargin);
    label->setStyleSheet(QStringLiteral("QLabel#snackBar { background: %1; color: %2; border-radius: 4px; "
                                        "font-size: 14px; }")
                             .arg(snackToneColor(tone), kSnackInk.name()));
    label->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    new Follower(label);
    place(label);
    label->show();

    auto* timer = new QTimer(label);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, label, [this, label] {
        label->hide();
        label->deleteLater();
        for (auto& e : entries_)
            if (e.label == label) e.label = nullptr;
        prune();
    });
    timer->start(duration);
    entries_.push_back({window, label, timer, tone});
    emit shown(text);
    emit shownWithTone(text, tone);
}

QStringList SnackBarManager::visibleTexts() const {
    QStringList out;
    for (const auto& e : entries_)
        if (e.window && e.label && !e.label->isHidden()) out << e.label->property(kFullText).toString();
    return out;
}

SnackTone SnackBarManager::toneOf(const QString& text) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->window && it->label && !it->label->isHidden() && it->label->property(kFullText).toString() == text) return it->tone;
    return SnackTone::neutral;
}

void SnackBarManager::dismissAll() {
    for (auto& e : entries_)
        if (e.label) {
            e.label->hide();
            e.label->deleteLater();
        }
    entries_.clear();
}

void SnackBarManager::prune() {
    std::erase_if(entries_, [](const Entry& e) { return !e.window || !e.label; });
}

}  // namespace vardelo::ui
