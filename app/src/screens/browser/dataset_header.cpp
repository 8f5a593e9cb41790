/*
 * Builds the widget at the top of an opened dataset's panel and connects its controls to the
 * writes, dialogs and menus behind them. The constructor lays the widgets out once; after that
 * rebuild() refills them from the panel's current record, started by the panel's own rebuild, a
 * change of the scope records, a change of the attribute order or the details toggle. Rename and
 * favourite run as futures that finish() watches, and they reach the panel through the callbacks
 * of hooks(). Both use guarded pointers, because such work can end after the header or the panel
 * has been closed.
 */
#include "screens/browser/dataset_header.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "logging/app_logger.h"
#include "logging/uncaught_errors.h"
#include "models/dataset_services.h"
#include "models/ds_list_notifier.h"
#include "platform/text_links.h"
#include "screens/browser/dataset_editor.h"
#include "screens/browser/dataset_menus.h"
#include "screens/browser/dataset_updater.h"
#include "screens/browser/schema_compliance.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "models/session_data.h"
#include "settings/globals.h"
#include "settings/settings_manager.h"
#include "ui_common/icons.h"
#include "ui_common/palette_follow.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "ui_common/url_launcher.h"
#include "widgets/editable_text_widget.h"
#include "ui_common/outside_text.h"

namespace vardelo {

namespace {

// Read again at each build, so a changed preference shows at the next rebuild without any cached
// copy to reset.
QStringList priorityAttributes() {
    try {
        return SettingsManager::getPriorityAttributes();
    } catch (const std::exception&) {
        // No preferences to read: no priority keys.
        return {};
    }
}

QToolButton* headerIconButton(const QString& icon, int size, const QString& tip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setIcon(ui::materialIcon(icon, {}, size));
    b->setIconSize(QSize(size, size));
    b->setToolTip(tip);
    return b;
}

// The small body text at 70 % opacity of the details rows.
void applyInfoTextStyle(QWidget* w) {
    QFont f = w->font();
    // Shrinks the font the widget has now, so call it once per widget: 10 pt becomes 9 pt, and a
    // second call would make it 8.1 pt. The font must be sized in points, as pointSizeF() gives -1
    // for one sized in pixels.
    f.setPointSizeF(f.pointSizeF() * 0.9);
    w->setFont(f);
    // The faded text colour of the theme shown now, again after a theme switch.
    ui::followPalette(w, [](QWidget* widget) {
        // Dropping the widget's own palette first brings back the inherited colours; without this
        // the colour read below would be the one set for the theme before.
        widget->setPalette(QPalette());
        QPalette p = widget->palette();
        QColor text = p.color(QPalette::WindowText);
        text.setAlphaF(0.7f);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Text, text);
        widget->setPalette(p);
    });
}

// Turns a call that reports its end through a callback into a future. The callback holds a copy of
// the promise, so it may run long after this function has returned. It carries no error, and the
// future stays open until the callback is called.
rest::Future<rest::Unit> whenDone(const std::function<void(std::function<void()>)>& start) {
    rest::Promise<rest::Unit> promise;
    start([promise]() mutable { promise.resolve(rest::Unit{}); });
    return promise.future();
}

}  // namespace

// ---- text with links ----

LinkedTextView::LinkedTextView(const QString& text, QWidget* parent) : QTextBrowser(parent) {
    // With this on, the browser would try to show the clicked address itself as a new document.
    // Off, a click only emits anchorClicked, which goes to openLink().
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                            Qt::LinksAccessibleByMouse);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("background: transparent;"));
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { openLink(url); });
    setPlainTextWithLinks(text);
}

// Relies on the links coming in text order and without overlap, because each plain run starts
// where the link before it ended. May be called again at any time; the old content and link list
// are replaced together.
void LinkedTextView::setPlainTextWithLinks(const QString& text) {
    // The text goes in as plain runs; only the found addresses get an anchor.
    document()->clear();
    links_.clear();
    QTextCursor cursor(document());
    QTextCharFormat plain;
    int at = 0;
    for (const auto& link : platform::findTextLinks(text)) {
        // For a link at 4 with length 5, this inserts characters 0 to 3, the link follows as an
        // anchor, and the next plain run starts at 9.
        cursor.insertText(text.mid(at, link.start - at), plain);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorHref(link.url.toString(QUrl::FullyEncoded));
        anchor.setFontUnderline(true);
        // The colour is fixed in the text at this moment, so a later palette change does not reach
        // it until the text is set again.
        anchor.setForeground(palette().color(QPalette::Link));
        cursor.insertText(link.text, anchor);
        links_ << link.url.toString(QUrl::FullyEncoded);
        at = link.start + link.length;
    }
    // Without links this is the whole text; after a link at the very end it is empty.
    cursor.insertText(text.mid(at), plain);
    // The document's default margin would set this text off from the plain labels in the other
    // detail rows.
    document()->setDocumentMargin(0);
    // Has to come last, as it measures the finished document.
    fitHeight();
}

void LinkedTextView::fitHeight() {
    // As tall as the text wrapped at the current width.
    document()->setTextWidth(viewport()->width() > 0 ? viewport()->width() : 400);
    // The cast drops the fraction and the 2 extra pixels make up for it: a text 33.6 high gives
    // 35. Both scroll bars are off, so a line that did not fit would be cut.
    setFixedHeight(static_cast<int>(document()->size().height()) + 2);
}

void LinkedTextView::resizeEvent(QResizeEvent* event) {
    QTextBrowser::resizeEvent(event);
    // fitHeight() sets the height and so causes a resize of its own; reacting to the width alone
    // keeps that from starting another measurement.
    if (event->oldSize().width() != event->size().width()) fitHeight();
}

void LinkedTextView::openLink(const QUrl& url) {
    if (!ui::launchUrl(url)) logger().w(QStringLiteral("Could not launch ") + ui::addressForLog(url));
}

// ---- header ----

DatasetHeader::DatasetHeader(OpenedDatasetsPanel& panel, const PageServices& services,
                             QWidget* parent, LiveSwitchFactory liveSwitch)
    : QWidget(parent), panel_(panel), services_(services), liveSwitch_(std::move(liveSwitch)) {
    setObjectName(QStringLiteral("datasetHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 6, 10, 4);
    column->setSpacing(2);

    auto* first = new QHBoxLayout;
    first->setSpacing(4);
    auto* nameBlock = new QWidget(this);
    nameBlock->setObjectName(QStringLiteral("nameBlock"));
    auto* nameColumn = new QVBoxLayout(nameBlock);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(2);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(10);
    QFont titleFont = font();
    titleFont.setPixelSize(kTitleSize);
    // The callback can hold a bare this, because the title is a descendant of this header and is
    // destroyed with it.
    title_ = new EditableTextWidget(
        QString::fromStdString(panel_.dataset()->name),
        [this](const QString& text) { _onDatasetNameChanged(text); }, titleFont, nameBlock);
    title_->setObjectName(QStringLiteral("datasetName"));
    nameRow->addWidget(title_, 1);
    date_ = new QLabel(nameBlock);
    date_->setObjectName(QStringLiteral("collectedDate"));
    date_->setTextFormat(Qt::PlainText);
    date_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyInfoTextStyle(date_);
    nameRow->addWidget(date_, 0, Qt::AlignVCenter);
    nameColumn->addLayout(nameRow);
    auto* divider = new QFrame(nameBlock);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,90); border: none;"));
    nameColumn->addWidget(divider);
    // No stretch: the name block, and with it the divider, stays as wide as the name and date
    // need, and the stretch at the end of the row takes the spare width.
    first->addWidget(nameBlock, 0);
    first->addSpacing(7);
    // Keeps the warning's place in the row while rebuild() deletes the icon and makes a new one
    // inside it.
    warningSlot_ = new QWidget(this);
    auto* warningLayout = new QHBoxLayout(warningSlot_);
    warningLayout->setContentsMargins(0, 0, 0, 0);
    first->addWidget(warningSlot_);
    first->addSpacing(7);
    // The icon given here is only a start; rebuild() sets the one that fits the ranking.
    like_ = headerIconButton(QStringLiteral("favorite_border"), 18, QString(), this);
    like_->setObjectName(QStringLiteral("likeButton"));
    edit_ = headerIconButton(QStringLiteral("edit"), 18, QStringLiteral("Edit…"), this);
    edit_->setObjectName(QStringLiteral("editButton"));
    save_ = headerIconButton(QStringLiteral("download"), 18, QStringLiteral("Save…"), this);
    save_->setObjectName(QStringLiteral("downloadOptions"));
    copy_ = headerIconButton(QStringLiteral("content_copy"), 17, QStringLiteral("Copy…"), this);
    copy_->setObjectName(QStringLiteral("copyDatasetInfoDropdown"));
    first->addWidget(like_);
    first->addWidget(edit_);
    first->addWidget(save_);
    first->addWidget(copy_);
    // Needs both a live panel and a factory, otherwise live_ stays null and liveSwitch() returns
    // null. This is decided once, at construction; rebuild() does not look at it again.
    if (panel_.isLive() && liveSwitch_) {
        live_ = liveSwitch_(this);
        live_->setObjectName(QStringLiteral("livePlotSwitch"));
        first->addWidget(live_);
    }
    first->addSpacing(40);
    first->addStretch(1);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(4);
    expand_ = headerIconButton(QStringLiteral("chevron_right"), 20, QString(), this);
    expand_->setObjectName(QStringLiteral("detailsToggle"));
    second->addWidget(expand_, 0, Qt::AlignTop);
    collapsed_ = new QLabel(this);
    collapsed_->setObjectName(QStringLiteral("attributeSummary"));
    collapsed_->setTextFormat(Qt::PlainText);
    // With the width hint ignored, a long attribute line cannot force the header wider. The label
    // takes what the row leaves it, and updateCollapsedText() cuts the text to that width.
    collapsed_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    applyInfoTextStyle(collapsed_);
    second->addWidget(collapsed_, 1);
    details_ = new QScrollArea(this);
    details_->setObjectName(QStringLiteral("datasetDetails"));
    // Gives the body the width of the scroll area, so long values wrap instead of running out to
    // the side.
    details_->setWidgetResizable(true);
    details_->setFrameShape(QFrame::NoFrame);
    // details_ must exist by now, since the new body is handed to it.
    newDetailsBody();
    details_->hide();
    second->addWidget(details_, 1);
    column->addLayout(second);

    connect(like_, &QToolButton::clicked, this, &DatasetHeader::onLikeClicked);
    connect(edit_, &QToolButton::clicked, this, &DatasetHeader::onEditClicked);
    connect(save_, &QToolButton::clicked, this, &DatasetHeader::openSaveMenu);
    connect(copy_, &QToolButton::clicked, this, &DatasetHeader::openCopyMenu);
    connect(expand_, &QToolButton::clicked, this, &DatasetHeader::toggleDetails);
    // The panel's refreshes reach the header this way; the click handlers do not set the texts
    // themselves.
    connect(&panel_, &OpenedDatasetsPanel::rebuilt, this, &DatasetHeader::rebuild);
    // The record of another scope is read again while the dataset is shown; its warning
    // follows each record brought and each forgetting at a sign-in or sign-out.
    OtherScopeRecords& records = services_.gateway.data().otherScopes;
    connect(&records, &OtherScopeRecords::changed, this, &DatasetHeader::rebuild);
    scopeReread_.setInterval(records.rereadAfter());
    connect(&scopeReread_, &QTimer::timeout, this, [this] {
        // A tick while the dataset is not on view is skipped, but the timer runs on, so reading
        // resumes with the first tick after it is shown again.
        if (panel_.isDatasetViewed()) loadScopeRecordOf(services_.gateway, *panel_.dataset());
    });
    scopeReread_.start();
    // The attribute order follows the priority attributes at once.
    orderListener_ = attributeOrderNotifier().addListener([this] { rebuild(); });
    // The first fill comes last because rebuild() uses nearly all the widgets made above.
    rebuild();
}

DatasetHeader::~DatasetHeader() {
    // The listener holds a bare this and is no Qt connection that ends with its receiver, so a
    // later change of order would call into a destroyed header.
    attributeOrderNotifier().removeListener(orderListener_);
}

// Reads the record anew from the panel on each call, which must hold one, as it is dereferenced at
// once. The warning icon is deleted and made again, so a pointer got from schemaWarning() does not
// last beyond the next rebuild.
void DatasetHeader::rebuild() {
    const DatasetDB& d = *panel_.dataset();
    // A rebuild can arrive while the user is typing, and setting the text then would throw the
    // typed name away. The other parts are refilled all the same.
    if (!title_->isEditing()) title_->setText(QString::fromStdString(d.name));
    date_->setText(dataset_header::collectedText(d.collected));

    // The warning is made anew at every build.
    delete warning_;
    // Against the dataset's own scope: a deep link may open one of another scope.
    warning_ = new WarningIconWithOverlay(d.attributes, schemaOfDataset(services_.gateway, d),
                                          warningSlot_);
    warning_->setObjectName(QStringLiteral("schemaWarning"));
    warningSlot_->layout()->addWidget(warning_);
    // A record brought later rebuilds through the records' change.
    loadScopeRecordOf(services_.gateway, d);

    using dataset_header::LikeIcon;
    switch (dataset_header::likeIcon(d.ranking)) {
        case LikeIcon::favourite:
            like_->setIcon(ui::materialIcon(QStringLiteral("favorite"), {}, 18));
            break;
        case LikeIcon::normal:
            like_->setIcon(ui::materialIcon(QStringLiteral("favorite_border"), {}, 18));
            break;
        case LikeIcon::hidden:
            like_->setIcon(ui::materialIcon(QStringLiteral("visibility_off"), {}, 18));
            break;
    }
    // Makes the state readable from the button as a number, since an icon cannot be asked what it
    // shows.
    like_->setProperty("likeState", static_cast<int>(dataset_header::likeIcon(d.ranking)));

    expand_->setIcon(ui::materialIcon(
        showDetails_ ? QStringLiteral("expand_more") : QStringLiteral("chevron_right"), {}, 20));
    // Keeps the full line; the label only gets a version cut to its present width.
    collapsedText_ = dataset_header::collapsedLine(d, priorityAttributes());
    // The summary and the details share one row, and exactly one of them is visible. Only that one
    // is filled below.
    collapsed_->setVisible(!showDetails_);
    details_->setVisible(showDetails_);
    if (showDetails_)
        rebuildDetails();
    else
        updateCollapsedText();
}

void DatasetHeader::toggleDetails() {
    // Goes through the whole rebuild, so opening the details also shows the panel's latest record.
    showDetails_ = !showDetails_;
    rebuild();
}

void DatasetHeader::updateCollapsedText() {
    const int width = std::max(0, collapsed_->width());
    // Cuts from the stored full line and not from the label's own text, so widening the window
    // brings the hidden part back. Line breaks become spaces to keep the summary on one line.
    collapsed_->setText(ui::elidedLine(collapsed_->fontMetrics(),
                                       ui::shownText(collapsedText_).replace(u'\n', u' '),
                                       Qt::ElideRight, width));
    collapsed_->setToolTip(QString());
}

// Adds one label and value pair at the bottom of the grid. The value widget may be of any kind;
// the overload for strings makes a label and ends up here.
QWidget* DatasetHeader::_buildInfoRow(const QString& label, QWidget* value) {
    auto* name = new QLabel(label, detailsBody_);
    name->setTextFormat(Qt::PlainText);
    name->setFixedWidth(kLabelWidth);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyInfoTextStyle(name);
    // Counted here: an empty grid already reports one row.
    const int row = static_cast<int>(rows_.size());
    detailsGrid_->addWidget(name, row, 0, Qt::AlignTop);
    detailsGrid_->addWidget(value, row, 1, Qt::AlignTop);
    // Shown now, so the height below counts them.
    name->show();
    value->show();
    // Also sets the place of the next row: with three pairs stored, the next one goes to grid row
    // 3.
    rows_.emplace_back(label, value);
    return value;
}

QWidget* DatasetHeader::_buildInfoRow(const QString& label, const QString& value) {
    // A megabyte of word-wrapped text would freeze the window; the copy menu has all of it.
    auto* text = new QLabel(ui::shownText(value), detailsBody_);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    applyInfoTextStyle(text);
    return _buildInfoRow(label, text);
}

void DatasetHeader::newDetailsBody() {
    // Made without a parent; the scroll area takes ownership in setWidget(). Body and grid are
    // replaced together, so the grid pointer always belongs to the body shown.
    detailsBody_ = new QWidget;
    detailsGrid_ = new QGridLayout(detailsBody_);
    detailsGrid_->setContentsMargins(0, 0, 0, 0);
    detailsGrid_->setHorizontalSpacing(6);
    detailsGrid_->setVerticalSpacing(3);
    detailsGrid_->setColumnMinimumWidth(0, kLabelWidth);
    detailsGrid_->setColumnStretch(1, 1);
    // Deletes the body before, with its rows.
    details_->setWidget(detailsBody_);
}

void DatasetHeader::rebuildDetails() {
    // These entries point at widgets of the old body, which newDetailsBody() deletes, so they have
    // to go first.
    rows_.clear();
    // A grid keeps its row count (and the stretch of its last row) when emptied: rows of a
    // new build would start below an empty stretched row. A fresh grid every time.
    newDetailsBody();
    for (const DetailsRow& row :
         dataset_header::detailsRows(*panel_.dataset(), priorityAttributes())) {
        if (row.withLinks) {
            const QString shown = ui::shownText(row.value);
            auto* view = new LinkedTextView(shown, detailsBody_);
            applyInfoTextStyle(view);
            // The constructor filled the view before the smaller font was set. Filling it again
            // takes the link colour from the new palette and measures the height with the final
            // font.
            view->setPlainTextWithLinks(shown);
            _buildInfoRow(row.label, view);
        } else {
            _buildInfoRow(row.label, row.value);
        }
    }
    // The row after the last one takes all spare height, which keeps the filled rows together at
    // the top.
    detailsGrid_->setRowStretch(static_cast<int>(rows_.size()), 1);
    // Brings the layout up to date now, so the size hint read next counts the rows just added.
    detailsGrid_->activate();
    // At most a third of the panel's height; the rest scrolls.
    const int wanted = detailsBody_->sizeHint().height() + 4;
    // In a panel 600 high the limit is 200: rows wanting 340 get 200 and scroll, rows wanting 50
    // get 50. In a panel 120 high a third would be 40, so the limit is raised to 60.
    details_->setFixedHeight(std::min(wanted, std::max(60, panel_.height() / 3)));
}

// Collapsing leaves the rows of the last expanded build in rows_, so the flag decides whether they
// count as shown.
std::vector<std::pair<QString, QWidget*>> DatasetHeader::detailsWidgets() const {
    return showDetails_ ? rows_ : std::vector<std::pair<QString, QWidget*>>{};
}

void DatasetHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!showDetails_) updateCollapsedText();
}

// The callbacks hold the panel and not this header, so a write still running when the header goes
// can finish its work on the panel.
dataset_header::PanelHooks DatasetHeader::hooks() {
    QPointer<OpenedDatasetsPanel> panel = &panel_;
    dataset_header::PanelHooks h;
    h.refreshRemote = [panel] {
        // With the panel gone there is nothing to refresh, but the future must still resolve:
        // renameDataset() awaits it before it writes the local record.
        if (!panel) return rest::Future<rest::Unit>::ready(rest::Unit{});
        return whenDone(
            [panel](std::function<void()> done) { panel->refreshDatasetRemote(std::move(done)); });
    };
    h.refreshLocal = [panel] {
        if (!panel) return rest::Future<rest::Unit>::ready(rest::Unit{});
        return whenDone(
            [panel](std::function<void()> done) { panel->refreshDatasetLocal(std::move(done)); });
    };
    h.mounted = [panel] { return !panel.isNull(); };
    h.replaceInList = [panel](const DatasetDBPtr& record) {
        if (panel && panel->dsListNotifier()) panel->dsListNotifier()->updateDataset(record);
    };
    h.rebuild = [panel] {
        if (panel) panel->rebuildPanel();
    };
    return h;
}

// Watches a write to its end, also when the header is destroyed meanwhile: failures are still
// logged or reported, and just the snack bar and the signal need a living header.
void DatasetHeader::finish(rest::Future<rest::Unit> work) {
    QPointer<DatasetHeader> self = this;
    work.onFinished([self](const rest::Future<rest::Unit>& f) {
        // A write the server did not take is said; anything else goes to the handler of
        // uncaught errors.
        if (f.hasError()) {
            bool refused = false;
            try {
                // An exception_ptr does not tell its type, so it is thrown again here only to see
                // whether the server refused the write.
                std::rethrow_exception(f.error());
            } catch (const ServerWriteRefused&) {
                refused = true;
            } catch (...) {
            }
            if (refused) {
                datasetLog().e(datasetFailureText(f.error()));
                if (self)
                    ui::showSnackBar(self, datasetWriteNotice(f.error()), ui::SnackTone::warning);
            } else {
                reportUncaughtError(UncaughtSource::runtime, datasetFailureText(f.error()));
            }
        }
        // Emitted after a failure as well as after a success.
        if (self) emit self->operationFinished();
    });
}

void DatasetHeader::_onDatasetNameChanged(const QString& name) {
    // The record is picked now, so the rename stays with this dataset even if the panel gets
    // another record before the write ends.
    finish(dataset_header::renameDataset(datasets(), panel_.dataset(), name, hooks()));
}

void DatasetHeader::onLikeClicked() {
    finish(dataset_header::toggleFavourite(datasets(), panel_.dataset(), hooks()));
}

void DatasetHeader::onEditClicked() {
    QPointer<OpenedDatasetsPanel> panel = &panel_;
    QPointer<DatasetHeader> self = this;
    // Panel and header are guarded apart: the refreshes need only the panel, the signal only the
    // header. The header is checked after the panel's calls, not before, because they may change
    // what is still alive.
    showEditDsDialog(services_, this, panel_.dataset(), [panel, self] {
        if (!panel) return;
        panel->refreshDatasetRemote();
        panel->refreshDatasetLocal();
        panel->rebuildPanel();
        if (self) emit self->operationFinished();
    });
}

void DatasetHeader::openSaveMenu() {
    DatasetMenuContext context{datasets()};
    context.view = this;
    context.saveProgress = saveProgressIn(panel_.model());
    // A file must be selected, as value() throws on an empty optional. The options are shared
    // because popup() returns at once, and the actions need them until the menu is gone.
    auto options =
        std::make_shared<DatasetOptions>(panel_.dataset(), panel_.selectedFile().value(), context);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("saveMenu"));
    // Without this, each click would leave one more menu behind as a child of the header.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : options->buildDropdownItems()) {
        QAction* action = menu->addAction(entry.label);
        const QString value = entry.value.value_or(QString());
        connect(action, &QAction::triggered, this, [options, value] {
            options->onItemSelected(value).onError(
                [](std::exception_ptr failure) { datasetLog().e(datasetFailureText(failure)); });
        });
    }
    // popup() takes screen coordinates, so the button's lower left corner is mapped; the menu
    // opens right below it.
    menu->popup(save_->mapToGlobal(QPoint(0, save_->height())));
}

void DatasetHeader::openCopyMenu() {
    DatasetMenuContext context{datasets()};
    context.view = this;
    DsListNotifier* list = panel_.dsListNotifier();
    // Without a list this throws, so the menu's action can fail, whereas replaceInList in hooks()
    // quietly skips the step.
    context.replaceDataset = [list](const DatasetDBPtr& record) {
        if (!list) throw std::invalid_argument("no dataset list");
        list->replaceDataset(record);
    };
    auto copyMenu = std::make_shared<DatasetCopyMenu>(panel_.dataset(), context);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("copyMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& entry : copyMenu->buildDropdownItems()) {
        QAction* action = menu->addAction(entry.label);
        // The entry is captured by copy, since the loop's reference is gone by the time the user
        // clicks.
        connect(action, &QAction::triggered, this, [copyMenu, entry] {
            copyMenu->onItemClicked(entry).onError(
                [](std::exception_ptr failure) { datasetLog().e(datasetFailureText(failure)); });
        });
    }
    menu->popup(copy_->mapToGlobal(QPoint(0, copy_->height())));
}

}  // namespace vardelo
