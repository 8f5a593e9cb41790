#include "screens/sync/shared/error_records_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include "screens/sync/shared/error_card.h"
#include "screens/sync/shared/report_error_form.h"
#include "screens/sync/shared/style_colors.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "utils/error_texts.h"
#include "widgets/load_state_view.h"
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
    state_ = new ErrorRecordsState(std::move(kind.fetch), this);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(kind.tabsName);

    load_ = new LoadStateView();
    view_ = load_;
    load_->setFailedIcon(QStringLiteral("error_outline"), 64);
    load_->setFailedTextInErrorColor(false);
    load_->setFailedPrefix(QStringLiteral("Failed to load errors: "));
    load_->failedText()->setObjectName(QStringLiteral("loadErrorText"));
    connect(load_, &LoadStateView::retryRequested, state_, [this] { state_->load(); });
    load_->setEmpty(kind.emptyText);
    load_->emptyText()->setObjectName(kind.emptyName);
    auto* scroll = new QScrollArea(view_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    listPage_ = new QWidget(scroll);
    listColumn_ = new QVBoxLayout(listPage_);
    listColumn_->setContentsMargins(16, 16, 16, 16);
    listColumn_->setSpacing(8);
    scroll->setWidget(listPage_);
    load_->setContent(scroll);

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
    const LoadState::Phase phase = load_->state().phase();
    return phase == LoadState::Phase::content ? QStringLiteral("list") : LoadState::nameOf(phase);
}

void ErrorRecordsDialog::sync() {
    const auto& errors = state_->errors();
    load_->state().show(state_->loading(), state_->errorText(), !errors || errors->empty());
    if (load_->state().phase() != LoadState::Phase::content) return;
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
}

}  // namespace vardelo
