/*
 * Builds the shared pieces of the admin dialogs: a stacked section that follows a load, text lines
 * that hide while empty, an actions row tied to a model's signals, and the sizing and tab order of
 * the finished dialog. The free functions keep no state of their own; ScopeSection does, holding
 * its pages and the factory for the last one. Order matters at the end: fittedBodyHeight and
 * orderTabs read the dialog's layout as it stands, so the body and the buttons have to be in place
 * before either runs.
 */
#include "screens/admin_kit/dialog_parts.h"

#include <algorithm>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QHBoxLayout>
#include <QLayout>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/admin_kit/admin_dialog_state.h"
#include "ui_common/plain_label.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_barrier.h"
#include "widgets/dialog_keys.h"
#include "widgets/inline_error_message.h"
#include "widgets/themed_style.h"
#include "widgets/titled_dialog.h"

namespace vardelo::admin {

ScopeSection::ScopeSection(QString failureText, QString fixedText,
                           std::function<QWidget*(QWidget*)> makeSelection, QWidget* parent)
    : QStackedWidget(parent),
      makeSelection_(std::move(makeSelection)),
      failureText_(std::move(failureText)),
      fixedText_(std::move(fixedText)) {
    setObjectName(QStringLiteral("scopeSection"));
    auto* bar = new QProgressBar(this);
    // An empty range makes the bar a busy indicator, as the load reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumHeight(6);
    progress_ = bar;
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("scopeSectionText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    // The first widget added becomes the current one, so the section shows progress until
    // showPhase is first called.
    addWidget(progress_);
    addWidget(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void ScopeSection::showPhase(LoadPhase phase, bool fixed) {
    // `fixed` wins over every phase, so a fixed section shows its text even after a failed load,
    // and the selection is not built for it.
    if (fixed) {
        ui::setPlainText(text_, fixedText_);
        setCurrentWidget(text_);
    } else if (phase == LoadPhase::loading) {
        setCurrentWidget(progress_);
    } else if (phase == LoadPhase::failed) {
        ui::setPlainText(text_, failureText_);
        setCurrentWidget(text_);
    } else {
        // Built on the first finished load and kept: a later reload switches to the progress bar
        // and back to the same control, without calling the factory again.
        if (!selection_) {
            selection_ = makeSelection_(this);
            addWidget(selection_);
        }
        setCurrentWidget(selection_);
    }
    // The stack is as high as what it shows.
    for (int i = 0; i < count(); ++i)
        widget(i)->setSizePolicy(QSizePolicy::Preferred, widget(i) == currentWidget()
                                                             ? QSizePolicy::Preferred
                                                             : QSizePolicy::Ignored);
    // The policies just set change the size hint, since a stacked layout counts an Ignored page as
    // zero high; the surrounding layout has to be told to measure again.
    adjustSize();
    updateGeometry();
}

QString ScopeSection::shownText() const {
    return currentWidget() == text_ ? text_->text() : QString();
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(16);
    label->setFont(f);
    return label;
}

void showErrorLine(InlineErrorMessage* line, const QString& text) {
    constexpr int kMaxLines = 5;
    line->setMessage(text);
    // Room for five lines plus the gap above and 4 pixels: with a line spacing of 16 that is 84
    // plus kTopGap.
    line->setMaximumHeight(line->messageLabel()->fontMetrics().lineSpacing() * kMaxLines +
                           InlineErrorMessage::kTopGap + 4);
    line->setVisible(!text.isEmpty());
}

QLabel* ruleMessage(const char* name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setThemedStyleSheet(label, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(scheme.error.name());
    });
    label->hide();
    return label;
}

void setRuleMessage(QLabel* label, const std::optional<QString>& message) {
    // No message clears and hides the label; a present but empty string would still show it, as an
    // empty line.
    ui::setPlainText(label, message.value_or(QString()));
    label->setVisible(message.has_value());
}

void addLabelled(QVBoxLayout* column, const QString& label, QWidget* field) {
    // The label takes the field's parent, so the field must have its parent before it comes here.
    auto* l = new QLabel(label, field->parentWidget());
    l->setTextFormat(Qt::PlainText);
    column->addWidget(l);
    column->addWidget(field);
}

namespace {

// The actions row of the titled frame: its last layout.
QHBoxLayout* actionsRow(QDialog* dialog) {
    // The row must stay the last item of the dialog's layout: with anything else there the cast
    // gives null, and the callers use the result unchecked.
    auto* layout = dialog->layout();
    return qobject_cast<QHBoxLayout*>(layout->itemAt(layout->count() - 1)->layout());
}

}  // namespace

QPushButton* addDialogActions(TitledDialog* dialog, AdminDialogState* model,
                              std::optional<DeleteAction> deletion, std::function<void()> onSubmit,
                              QPushButton** deleteButton) {
    if (deletion) {
        auto* del = new QPushButton(deletion->text, dialog);
        del->setObjectName(QLatin1String(deletion->name));
        // An auto-default button becomes the default while it has focus, so Enter would delete
        // instead of submitting.
        del->setAutoDefault(false);
        styleAsDanger(del);
        actionsRow(dialog)->insertWidget(0, del);
        QObject::connect(del, &QPushButton::clicked, dialog, deletion->onClicked);
        // Written only when there is a deletion; otherwise the caller's pointer keeps the value it
        // had.
        if (deleteButton) *deleteButton = del;
    }
    auto* close = dialog->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("close"));
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* submit = dialog->addAction(QStringLiteral("Submit"));
    submit->setObjectName(QStringLiteral("submit"));
    // Enter in a field submits, as the form's main action.
    submit->setDefault(true);
    QObject::connect(submit, &QPushButton::clicked, dialog, std::move(onSubmit));
    // The model's close request ends the dialog as accepted, while the Close button rejects it, so
    // the dialog's result tells the two apart.
    QObject::connect(model, &AdminDialogState::closeRequested, dialog, &QDialog::accept);
    if (deletion)
        QObject::connect(
            model, &AdminDialogState::deleted, dialog, [dialog, done = deletion->doneText] {
                // Shown on the parent so that the bar can outlive the dialog; a dialog without a
                // parent shows it on itself. The text is captured by copy because `deletion` ends
                // with this function.
                ui::showSnackBar(dialog->parentWidget() ? dialog->parentWidget() : dialog, done,
                                 ui::SnackTone::success);
            });
    return submit;
}

QWidget* retryPanel(const char* name, const char* textName, const char* retryName,
                    std::function<void()> onRetry, QWidget* parent, QLabel** text) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    auto* column = new QVBoxLayout(panel);
    column->addStretch(1);
    auto* label = new QLabel(panel);
    label->setObjectName(QString::fromLatin1(textName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    auto* retry = new QPushButton(QStringLiteral("Retry"), panel);
    retry->setObjectName(QString::fromLatin1(retryName));
    retry->setAutoDefault(false);
    // The button is also the context object, so the callback goes when the button does.
    QObject::connect(retry, &QPushButton::clicked, retry, std::move(onRetry));
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addStretch(1);
    *text = label;
    return panel;
}

int fittedBodyHeight(QDialog* dialog, const QWidget* body, QWidget* host, int wanted) {
    constexpr int kSmallest = 240;
    // What the dialog shows around its body, as its layout lays it out: the margins, the title
    // row, the actions row and the spacing between them; and the window frame around it.
    int chrome = 0;
    if (QLayout* layout = dialog ? dialog->layout() : nullptr) {
        const int index = body ? layout->indexOf(const_cast<QWidget*>(body)) : -1;
        // The layout's whole hint less the body's own leaves what surrounds the body. A body that
        // is not a direct item of the layout subtracts nothing.
        chrome = layout->sizeHint().height() -
                 (index >= 0 ? layout->itemAt(index)->sizeHint().height() : 0);
    }
    const QMargins frame = windowFrameMargins(host);
    chrome += frame.top() + frame.bottom();
    const QRect room = dialogRoomOver(host);
    showInRoomOver(dialog, host);
    // Without a valid room the wanted height fits by definition. With a room of 700, a chrome of
    // 120 and 600 wanted, the body gets 580; with a room of 300 it gets the floor of 240 rather
    // than 180, even though that is more than the room holds.
    const int available = room.isValid() ? room.height() : wanted + chrome;
    return std::max(kSmallest, std::min(wanted, available - chrome));
}

void orderTabs(QDialog* dialog, QWidget* form) {
    QList<QWidget*> order;
    // Only this window's widgets: a selection's menu is a window of its own.
    const auto take = [&order, dialog](QWidget* w) {
        // Setting a tab order needs both widgets in one window, so the form must already be inside
        // the dialog.
        if ((w->focusPolicy() & Qt::TabFocus) && w->window() == dialog) order.append(w);
    };
    // The form's rows top to bottom; inside a row, its widgets in the order they were made.
    std::function<void(QLayout*)> walk = [&](QLayout* layout) {
        if (!layout) return;
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* w = item->widget()) {
                take(w);
                // The search goes through all levels, so the inner fields of a composite row are
                // found without walking its own layout.
                for (QWidget* inner : w->findChildren<QWidget*>()) take(inner);
            } else {
                // A nested layout is walked in its place; a spacer has no layout, and the null
                // check ends that call.
                walk(item->layout());
            }
        }
    };
    walk(form->layout());
    QHBoxLayout* row = actionsRow(dialog);
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* button = row->itemAt(i)->widget()) take(button);
    // Links neighbours in pairs: A, B, C gives A to B, then B to C. The list is a snapshot, so
    // widgets made later need another call.
    for (int i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void confirmDeletion(QWidget* from, const QString& title, const QString& what, const QString& name,
                     std::function<void()> confirmed) {
    showConfirmationDialog(from, title,
                           QStringLiteral("Are you sure you want to delete ") + what +
                               QStringLiteral(" \"") + name +
                               QStringLiteral("\"? This action cannot be undone."),
                           [confirmed = std::move(confirmed)](QDialog* confirmation) {
                               // The question is closed before the action runs, so it does not
                               // stand over whatever the action shows.
                               confirmation->close();
                               confirmed();
                           });
}

}  // namespace vardelo::admin
