/*
 * Shows the logs page: a user name field, a button and a stack with the progress bar, a message or
 * the rows of bundles. The button passes the name to the model, and the model's changed signal
 * brings control back to refresh(), which reads the state and rebuilds the visible part. The
 * widgets keep no copy of the fetch state; each row widget holds just the texts and address it was
 * built from. A click on a row, whether on its frame or on one of its labels, ends in activate().
 */
#include "screens/periphery/logs_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"

namespace vardelo {

namespace {

QLabel* selectableLabel(const QString& text, QWidget* parent, const char* name) {
    QLabel* label = ui::plainLabel(text, parent, name);
    // Wrapping is off by default here; the row constructor turns it back on for the subtitle.
    label->setWordWrap(false);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

}  // namespace

// The argument is moved into row_, so the body must read row_ and not the emptied parameter.
LogRowWidget::LogRowWidget(LogRowTexts row, QWidget* parent)
    : QFrame(parent), row_(std::move(row)) {
    setObjectName(QStringLiteral("logRow"));
    setFrameShape(QFrame::NoFrame);
    if (row_.url) setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(16);
    auto* created = selectableLabel(row_.created, this, "logCreated");
    layout->addWidget(created);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = selectableLabel(row_.title, this, "logTitle");
    QFont font = title->font();
    // The title is a tenth larger than its default font, for example 11 points instead of 10.
    font.setPointSizeF(font.pointSizeF() * 1.1);
    title->setFont(font);
    texts->addWidget(title);
    auto* subtitle = selectableLabel(row_.subtitle, this, "logSubtitle");
    subtitle->setWordWrap(true);
    texts->addWidget(subtitle);
    // The middle column takes all spare width, which keeps the creation time at the left edge and
    // the status at the right.
    layout->addLayout(texts, 1);
    auto* status = selectableLabel(row_.status, this, "logStatus");
    layout->addWidget(status);
    // Labels with selectable text handle mouse events themselves, so a click on one would not
    // reach the row's mouseReleaseEvent(). The filter catches it there.
    for (QLabel* label : {created, title, subtitle, status}) label->installEventFilter(this);
}

void LogRowWidget::activate() {
    if (!row_.url) return;
    QString message;
    // The message is filled in when the launch is refused or fails, and is then shown to the user.
    if (!launchLogUrl(*row_.url, &message)) ui::showSnackBar(this, message);
}

bool LogRowWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* label = qobject_cast<QLabel*>(watched);
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A drag that selected text is not a click.
        if (label && mouse->button() == Qt::LeftButton && !label->hasSelectedText()) activate();
    }
    // The event is not swallowed: the label still gets its release and can finish its own
    // selection handling.
    return QFrame::eventFilter(watched, event);
}

void LogRowWidget::mouseReleaseEvent(QMouseEvent* event) {
    // The row keeps the mouse while the button is held, so a release can arrive from outside its
    // area. Dragging off the row thus cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
    QFrame::mouseReleaseEvent(event);
}

LogsWidget::LogsWidget(const PageServices& services, QWidget* parent, applog::AppLogger* log)
    : QWidget(parent), model_(services.gateway, log) {
    setObjectName(QStringLiteral("logsWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(200, 50, 200, 50);
    layout->setSpacing(12);

    username_ = new QLineEdit(this);
    username_->setObjectName(QStringLiteral("usernameField"));
    username_->setPlaceholderText(QStringLiteral("username"));
    username_->setMaximumWidth(200);
    layout->addWidget(username_);

    getLogs_ = new QPushButton(QStringLiteral("get logs"), this);
    getLogs_->setObjectName(QStringLiteral("getLogs"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(getLogs_);
    buttonRow->addStretch(1);
    layout->addLayout(buttonRow);
    // A click while a fetch is running starts another one; the model discards the older answer.
    connect(getLogs_, &QPushButton::clicked, this,
            [this] { model_.startFetch(username_->text()); });

    auto* utc = new QLabel(QStringLiteral("Utc time"), this);
    utc->setObjectName(QStringLiteral("utcLabel"));
    layout->addWidget(utc);

    // The order in which pages are added matters, since refresh() selects them by number: 0 is the
    // progress bar, 1 the message, 2 the list.
    result_ = new QStackedWidget(this);
    result_->setObjectName(QStringLiteral("logsResult"));
    progress_ = new QProgressBar(result_);
    progress_->setObjectName(QStringLiteral("logsProgress"));
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setMaximumHeight(6);
    auto* progressHolder = new QWidget(result_);
    auto* progressLayout = new QVBoxLayout(progressHolder);
    progressLayout->addWidget(progress_);
    progressLayout->addStretch(1);
    result_->addWidget(progressHolder);

    message_ = new QLabel(result_);
    message_->setObjectName(QStringLiteral("logsMessage"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_->addWidget(message_);

    scroll_ = new QScrollArea(result_);
    scroll_->setObjectName(QStringLiteral("logsList"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Has no parent yet; the scroll area becomes its owner in setWidget() below.
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    // The stretch stays last in the layout and pushes the rows to the top. Without it, a few rows
    // would spread over the whole height.
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    result_->addWidget(scroll_);
    layout->addWidget(result_, 1);

    // Connected before the first fetch, because startFetch() emits changed() before it returns.
    // refresh() therefore runs inside this constructor and needs the stack, the message label and
    // the list to exist already.
    connect(&model_, &LogsPageModel::changed, this, &LogsWidget::refresh);
    model_.startFetch(QString());
}

QList<LogRowWidget*> LogsWidget::rowWidgets() const {
    // Limited to direct children, as the rows are created with list_ as their parent.
    return list_->findChildren<LogRowWidget*>(QString(), Qt::FindDirectChildrenOnly);
}

// Rebuilds the result area from the model on each change; nothing is updated in place.
void LogsWidget::refresh() {
    // rowWidgets() returns a separate list, so deleting the children does not disturb the loop. A
    // deleted row also leaves the layout, after which just the stretch remains.
    for (LogRowWidget* row : rowWidgets()) delete row;
    switch (model_.state()) {
        case LogsPageModel::State::loading:
            result_->setCurrentIndex(0);
            return;
        case LogsPageModel::State::failed:
            ui::setPlainText(message_, model_.errorText());
            result_->setCurrentIndex(1);
            return;
        case LogsPageModel::State::done:
            break;
    }
    // A successful fetch without bundles uses the message page, so an empty list is not mistaken
    // for a page still loading.
    if (model_.rows().empty()) {
        message_->setText(kNoData);
        result_->setCurrentIndex(1);
        return;
    }
    // Rows go in ahead of the stretch in the model's order: three rows take positions 0 to 2 and
    // the stretch moves to 3.
    int index = 0;
    for (const LogRowTexts& row : model_.rows())
        listLayout_->insertWidget(index++, new LogRowWidget(row, list_));
    result_->setCurrentIndex(2);
}

}  // namespace vardelo
