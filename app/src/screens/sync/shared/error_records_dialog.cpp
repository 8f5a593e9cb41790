#include "screens/sync/shared/error_records_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"
#include "widgets/busy_indicator.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace {

using sync_style::rgba;

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

rest::Future<rest::Unit> ErrorRecordsState::load() {
    loading_ = true;
    errorText_.reset();
    emit changed();
    auto alive = alive_;
    return fetch_()
        .then([this, alive](const std::vector<ErrorRecord>& errors) {
            if (!*alive) return;
            errors_ = errors;
            loading_ = false;
            emit changed();
        })
        .catchError([this, alive](std::exception_ptr failure) {
            if (!*alive) return rest::Unit{};
            errorText_ = extractApiErrorMessage(failure);
            loading_ = false;
            emit changed();
            return rest::Unit{};
        });
}

ErrorRecordsDialog::ErrorRecordsDialog(Kind kind, QWidget* parent)
    : HeaderBandDialog(kind.title, parent,
                       ui::materialIcon(QStringLiteral("error"), schemeFor(parent ? parent->palette() : QPalette()).onErrorContainer, 24),
                       schemeFor(parent ? parent->palette() : QPalette()).errorContainer),
      timeText_(std::move(kind.timeText)) {
    const ColorScheme scheme = schemeFor(palette());
    state_ = new ErrorRecordsState(std::move(kind.fetch), this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(kind.tabsName);

    view_ = new QWidget();
    stack_ = new QStackedLayout(view_);
    loadingPage_ = busyPage(view_);
    errorPage_ = new QWidget(view_);
    {
        auto* col = new QVBoxLayout(errorPage_);
        col->addStretch(1);
        auto* icon = new QLabel(errorPage_);
        icon->setPixmap(ui::materialIcon(QStringLiteral("error_outline"), scheme.error, 64).pixmap(64, 64));
        col->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = ui::plainLabel(QString(), errorPage_, "loadErrorText");
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto* retry = new QPushButton(ui::materialIcon(QStringLiteral("refresh")), QStringLiteral("Retry"), errorPage_);
        retry->setObjectName(QStringLiteral("retry"));
        connect(retry, &QPushButton::clicked, state_, [this] { state_->load(); });
        col->addWidget(retry, 0, Qt::AlignHCenter);
        col->addStretch(1);
    }
    emptyPage_ = new QWidget(view_);
    {
        auto* col = new QVBoxLayout(emptyPage_);
        auto* text = ui::plainLabel(kind.emptyText, emptyPage_, kind.emptyName);
        text->setAlignment(Qt::AlignCenter);
        setThemedStyleSheet(text, [](const ColorScheme& c) { return QStringLiteral("color: %1;").arg(rgba(c.onSurfaceVariant)); });
        col->addWidget(text);
    }
    auto* scroll = new QScrollArea(view_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listPage_ = new QWidget(scroll);
    listColumn_ = new QVBoxLayout(listPage_);
    listColumn_->setContentsMargins(16, 16, 16, 16);
    listColumn_->setSpacing(8);
    scroll->setWidget(listPage_);
    for (QWidget* page : {loadingPage_, errorPage_, emptyPage_, static_cast<QWidget*>(scroll)}) stack_->addWidget(page);

    tabs_->addTab(view_, ui::materialIcon(QStringLiteral("list")), QStringLiteral("View Errors"));
    tabs_->addTab(new ReportErrorForm(kind.reportKind, std::move(kind.report)), ui::materialIcon(QStringLiteral("bug_report")),
                  QStringLiteral("Report Error"));
    setBody(tabs_);
    connect(state_, &ErrorRecordsState::changed, this, &ErrorRecordsDialog::sync);
    state_->load();
    sync();
}

void ErrorRecordsDialog::showFitted() {
    fitToWindow(0.7, 0.7, QSize(900, 700));
    QDialog::show();
}

QString ErrorRecordsDialog::viewState() const {
    QWidget* current = stack_->currentWidget();
    if (current == loadingPage_) return QStringLiteral("loading");
    if (current == errorPage_) return QStringLiteral("error");
    if (current == emptyPage_) return QStringLiteral("empty");
    return QStringLiteral("list");
}

void ErrorRecordsDialog::sync() {
    if (state_->loading()) {
        stack_->setCurrentWidget(loadingPage_);
        return;
    }
    if (state_->errorText()) {
        errorPage_->findChild<QLabel*>(QStringLiteral("loadErrorText"))->setText(QStringLiteral("Failed to load errors: ") + *state_->errorText());
        stack_->setCurrentWidget(errorPage_);
        return;
    }
    const auto& errors = state_->errors();
    if (!errors || errors->empty()) {
        stack_->setCurrentWidget(emptyPage_);
        return;
    }
    while (QLayoutItem* item = listColumn_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const ColorScheme scheme = schemeFor(palette());
    for (const auto& error : *errors) {
        auto* subtitle = new QWidget();
        auto* row = new QHBoxLayout(subtitle);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* time = ui::plainLabel(timeText_(error.timestamp), subtitle, "errorTime");
        time->setWordWrap(false);
        row->addWidget(time);
        auto* pill = ui::plainLabel(QStringLiteral("Iteration %1").arg(error.iteration), subtitle, "iterationPill");
        pill->setWordWrap(false);
        QFont f = pill->font();
        f.setPixelSize(11);
        pill->setFont(f);
        setThemedStyleSheet(pill, [](const ColorScheme& scheme) {
            return QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                .arg(rgba(scheme.secondaryContainer), rgba(scheme.onSecondaryContainer));
        });
        row->addWidget(pill);
        row->addStretch(1);
        std::vector<std::pair<QString, QString>> sections{{QStringLiteral("Exception"), QString::fromStdString(error.exception)}};
        if (present(error.context)) sections.emplace_back(QStringLiteral("Context"), QString::fromStdString(*error.context));
        if (present(error.traceback)) sections.emplace_back(QStringLiteral("Traceback"), QString::fromStdString(*error.traceback));
        listColumn_->addWidget(makeErrorCard(ui::materialIcon(QStringLiteral("error"), scheme.error, 24), QString::fromStdString(error.exception),
                                             subtitle, std::move(sections), listPage_));
    }
    listColumn_->addStretch(1);
    stack_->setCurrentWidget(stack_->widget(3));
}

}  // namespace vardelo
