/*
 * Builds the log page and keeps it in step with a SyncLogsState. User actions go to the state as a
 * new service, a new line count or a reload; the state answers with changed(), and update() then
 * redraws the toolbar and picks the body page from what the state holds. The widgets keep no copy
 * of the result, so update() can run at any time after construction.
 */
#include "screens/sync/sync_top_bar/sync_settings/sync_logs_tab.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "screens/sync/sync_top_bar/sync_settings/tab_parts.h"
#include "ui_common/clipboard.h"
#include "ui_common/icons.h"
#include "ui_common/plain_label.h"
#include "ui_common/snack_bar.h"
#include "widgets/load_state_view.h"
#include "widgets/themed_style.h"
#include "widgets/busy_button.h"

namespace vardelo::sync_settings {

using sync_client::LogService;

SyncLogsTab::SyncLogsTab(sync_client::SyncMgr& sync, QWidget* parent)
    : QWidget(parent), state_(new SyncLogsState(sync, this)) {
    setObjectName(QStringLiteral("syncLogsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 0);

    column->addWidget(makeInfoPanel(
        QStringLiteral("About sync logs"),
        QStringLiteral(
            "The raw log lines of the service running on the active sync agent (the local agent, "
            "or a "
            "remote one if you have it selected). Use these to diagnose why syncing is "
            "misbehaving. For "
            "details about a single dataset, open that sync item and check its Logs tab instead."),
        this));

    auto* toolbar = new QHBoxLayout;
    // Makes one checkable half of the service switch; the button group below lets just one of the
    // two be checked.
    auto segment = [this](const QString& text, const QString& icon, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(text);
        b->setIcon(ui::materialIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        return b;
    };
    syncAgent_ = segment(QStringLiteral("Sync agent"), QStringLiteral("sync"), "segmentSyncAgent");
    api_ = segment(QStringLiteral("API"), QStringLiteral("api"), "segmentApi");
    // Has to agree with the initial service in SyncLogsState, since nothing copies the state's
    // service back to the buttons.
    syncAgent_->setChecked(true);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(syncAgent_);
    group->addButton(api_);
    toolbar->addWidget(syncAgent_);
    toolbar->addWidget(api_);
    lineCount_ = new QComboBox(this);
    lineCount_->setObjectName(QStringLiteral("lineCount"));
    // The number travels as item data, so choosing "Last 200" hands 200 to the state without
    // parsing the text. The first entry, 100, matches the state's initial line count.
    for (int n : SyncLogsState::kLineCounts)
        lineCount_->addItem(QStringLiteral("Last %1").arg(n), n);
    toolbar->addWidget(lineCount_);
    toolbar->addStretch(1);
    copy_ = new QToolButton(this);
    copy_->setObjectName(QStringLiteral("copyAll"));
    copy_->setIcon(ui::materialIcon(QStringLiteral("content_copy")));
    copy_->setToolTip(QStringLiteral("Copy all"));
    copy_->setAutoRaise(true);
    toolbar->addWidget(copy_);
    refresh_ = new QToolButton(this);
    refresh_->setObjectName(QStringLiteral("refresh"));
    refresh_->setToolTip(QStringLiteral("Refresh"));
    refresh_->setAutoRaise(true);
    toolbar->addWidget(refresh_);
    column->addLayout(toolbar);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    column->addWidget(line);

    body_ = new LoadStateView(this);
    body_->setFailedIcon(QStringLiteral("error_outline"), 56);
    // The failed page's label and retry button belong to body_; only the label is kept, for the
    // accessor.
    errorText_ = body_->failedText();
    QPushButton* retry = body_->retryButton();
    empty_ = new QLabel(QStringLiteral("No log lines returned."), this);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    setThemedStyleSheet(empty_, [](const ColorScheme& c) {
        return QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name());
    });
    body_->setEmptyPage(empty_);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("logView"));
    view_->setReadOnly(true);
    // Long lines scroll sideways, so one log line stays one row.
    view_->setLineWrapMode(QPlainTextEdit::NoWrap);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    view_->setFont(mono);
    setThemedStyleSheet(view_,
                        QStringLiteral("QPlainTextEdit { background: rgba(127, 127, 127, 20); }"));
    body_->setContent(view_);
    column->addWidget(body_, 1);

    // clicked comes from the user and not from setChecked(), so the initial check above starts no
    // request. Clicking the segment already checked loads again, as setService() does not compare.
    connect(syncAgent_, &QToolButton::clicked, this,
            [this] { state_->setService(LogService::syncAgent); });
    connect(api_, &QToolButton::clicked, this, [this] { state_->setService(LogService::api); });
    // activated also fires when the current entry is picked again, which reloads with the same
    // count.
    connect(lineCount_, &QComboBox::activated, this,
            [this](int index) { state_->setLineCount(lineCount_->itemData(index).toInt()); });
    connect(refresh_, &QToolButton::clicked, state_, &SyncLogsState::load);
    connect(retry, &QPushButton::clicked, state_, &SyncLogsState::load);
    connect(copy_, &QToolButton::clicked, this, [this] {
        // Takes the lines whole from the state; the text in the view is cut and has its hidden
        // characters replaced.
        ui::clipboard().setText(state_->joinedLines());
        ui::showSnackBar(this, QStringLiteral("Logs copied to clipboard"), std::chrono::seconds(1));
    });
    // Connected before the first load(), which emits changed() at once: that first update()
    // disables the toolbar and gives the refresh button its icon.
    connect(state_, &SyncLogsState::changed, this, &SyncLogsTab::update);
    state_->load();
}

QWidget* SyncLogsTab::currentBody() const {
    return body_->currentPage();
}

// Runs on each changed() of the state. The service and count controls are locked while a request
// runs, so the selection on screen stays the one being loaded.
void SyncLogsTab::update() {
    const bool loading = state_->isLoading();
    syncAgent_->setEnabled(!loading);
    api_->setEnabled(!loading);
    lineCount_->setEnabled(!loading);
    setButtonEnabled(refresh_, !loading);
    refresh_->setIcon(
        ui::materialIcon(loading ? QStringLiteral("hourglass_empty") : QStringLiteral("refresh")));
    copy_->setEnabled(state_->canCopy());
    // Lines already shown stay while new ones load.
    const bool none = !state_->lines() || state_->lines()->isEmpty();
    // The loading page is asked for only while there are no lines at all. With 100 lines on screen
    // and a reload running, the first argument is false and the lines stay; an empty list that was
    // loaded before counts as none, not as loading.
    body_->state().show(loading && !state_->lines(), state_->error(), none);
    if (body_->state().phase() == LoadState::Phase::content) {
        // A megabyte line laid out whole holds the UI thread for a second: the view gets the
        // bounded lines.
        const QString& text = state_->shownLines();
        // Setting the text resets the cursor, selection and scroll position, so it is skipped when
        // only the loading flag changed.
        if (view_->toPlainText() != text) view_->setPlainText(text);
    }
}

}  // namespace vardelo::sync_settings
