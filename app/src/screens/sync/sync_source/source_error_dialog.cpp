#include "screens/sync/sync_source/source_error_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTabWidget>
#include <QVBoxLayout>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/sync_item/sync_log_tree.h"
#include "settings/theme_notifier.h"
#include "sync_client/sync_mgr.hpp"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"

namespace vardelo::sync_source {

namespace {

QString rgba(QColor c) {
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

}  // namespace

rest::Future<rest::Unit> SourceErrorsState::load() {
    loading_ = true;
    errorText_.reset();
    emit changed();
    auto alive = alive_;
    return sync_client::SyncMgr::instance()
        .getSyncSourceErrors(sourceId_)
        .then([this, alive](const std::vector<sync_client::SyncSourceError>& errors) {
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

SyncSourceErrorDialog::SyncSourceErrorDialog(const sync_client::SyncSourceReadV1& source, QWidget* parent)
    : HeaderBandDialog(QStringLiteral("Sync Source Errors"), parent,
                       ui::materialIcon(QStringLiteral("error"), schemeFor(parent ? parent->palette() : QPalette()).onErrorContainer, 24),
                       schemeFor(parent ? parent->palette() : QPalette()).errorContainer) {
    setObjectName(QStringLiteral("syncSourceErrorDialog"));
    // The source's name under the bold title.
    if (auto* row = qobject_cast<QHBoxLayout*>(header()->layout())) {
        if (auto* title = header()->findChild<QLabel*>(QStringLiteral("dialogHeaderTitle"))) {
            const int at = row->indexOf(title);
            row->removeWidget(title);
            auto* column = new QVBoxLayout;
            column->setSpacing(2);
            column->addWidget(title);
            auto* name = ui::plainLabel(QString::fromStdString(source.name()), header(), "sourceName");
            name->setWordWrap(false);
            column->addWidget(name);
            row->insertLayout(at, column, 1);
        }
    }
    const ColorScheme scheme = schemeFor(palette());
    state_ = new SourceErrorsState(source.id(), this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("sourceErrorTabs"));

    view_ = new QWidget();
    stack_ = new QStackedLayout(view_);
    loadingPage_ = new QWidget(view_);
    {
        auto* col = new QVBoxLayout(loadingPage_);
        auto* busy = new QProgressBar(loadingPage_);
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(160);
        col->addWidget(busy, 0, Qt::AlignCenter);
    }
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
        auto* text = ui::plainLabel(QStringLiteral("No error details available"), emptyPage_, "noSourceErrors");
        text->setAlignment(Qt::AlignCenter);
        QColor dim = scheme.onSurface;
        dim.setAlphaF(0.6);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(dim)));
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
    tabs_->addTab(new ReportErrorForm(QStringLiteral("Sync Source"),
                                     syncSourceReportOperations(sync_client::SyncMgr::instance(), source.id())),
                  ui::materialIcon(QStringLiteral("bug_report")), QStringLiteral("Report Error"));
    setBody(tabs_);
    connect(state_, &SourceErrorsState::changed, this, &SyncSourceErrorDialog::sync);
    state_->load();
    sync();
}

SyncSourceErrorDialog* SyncSourceErrorDialog::show(QWidget* context, const sync_client::SyncSourceReadV1& source) {
    auto* dialog = new SyncSourceErrorDialog(source, context ? context->window() : nullptr);
    dialog->fitToWindow(0.7, 0.7, QSize(900, 700));
    dialog->QDialog::show();
    return dialog;
}

QString SyncSourceErrorDialog::viewState() const {
    QWidget* current = stack_->currentWidget();
    if (current == loadingPage_) return QStringLiteral("loading");
    if (current == errorPage_) return QStringLiteral("error");
    if (current == emptyPage_) return QStringLiteral("empty");
    return QStringLiteral("list");
}

void SyncSourceErrorDialog::sync() {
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
        auto* time = ui::plainLabel(utcDateText(error.logTimestamp()), subtitle, "errorTime");
        time->setWordWrap(false);
        row->addWidget(time);
        auto* pill = ui::plainLabel(QStringLiteral("Iteration %1").arg(error.syncIteration()), subtitle, "iterationPill");
        pill->setWordWrap(false);
        QFont f = pill->font();
        f.setPixelSize(11);
        pill->setFont(f);
        pill->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 2px 8px;")
                                .arg(rgba(scheme.secondaryContainer), rgba(scheme.onSecondaryContainer)));
        row->addWidget(pill);
        row->addStretch(1);
        std::vector<std::pair<QString, QString>> sections{{QStringLiteral("Exception"), QString::fromStdString(error.logException())}};
        if (present(error.logContext())) sections.emplace_back(QStringLiteral("Context"), QString::fromStdString(*error.logContext()));
        if (present(error.logTraceback())) sections.emplace_back(QStringLiteral("Traceback"), QString::fromStdString(*error.logTraceback()));
        listColumn_->addWidget(makeErrorCard(ui::materialIcon(QStringLiteral("error"), scheme.error, 24), QString::fromStdString(error.logException()),
                                             subtitle, std::move(sections), listPage_));
    }
    listColumn_->addStretch(1);
    stack_->setCurrentWidget(stack_->widget(3));
}

}  // namespace vardelo::sync_source
