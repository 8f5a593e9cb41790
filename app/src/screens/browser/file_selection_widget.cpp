/*
 * Shows the files of a dataset as a wrapping strip of entries and turns clicks, keys and menu
 * choices into calls on the models behind them. FileSelectionWidget groups the files through its
 * model and keeps one FileWithVersionsWidget per group, which draws what its own model says. Both
 * levels meet in the selectedFile notifier: an entry sets it, and the listeners of strip and
 * entries then refresh or repaint. New data comes from the panel's rebuilt signal through setFiles
 * to setVersions. The notifier is held as a bare pointer, so it has to outlive the strip and its
 * entries.
 */
#include "screens/browser/file_selection_widget.h"

#include <QApplication>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <map>

#include "logging/uncaught_errors.h"
#include "models/dataset_db.h"
#include "screens/opened_dataset/opened_datasets_panel.h"
#include "ui_common/flow_layout.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_text.h"
#include "ui_common/snack_bar.h"
#include "utils/error_texts.h"

namespace vardelo {

// Builds the parts once and leaves their content to refreshView. With a null selectedFile the
// entry registers no listener and listener_ stays 0.
FileWithVersionsWidget::FileWithVersionsWidget(Inputs inputs, QWidget* parent)
    : QWidget(parent),
      datasetName_(std::move(inputs.datasetName)),
      datasetUuid_(std::move(inputs.datasetUuid)),
      actions_(std::move(inputs.actions)),
      model_(std::move(inputs.model)),
      selected_(inputs.model.selectedFile) {
    setObjectName(QStringLiteral("fileEntry"));
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // Each entry is a Tab stop: Enter or Space opens it, the menu key its menu.
    setFocusPolicy(Qt::TabFocus);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 2 px keeps free the band in which paintEvent draws the underline.
    row->setContentsMargins(2, 0, 2, 2);
    row->setSpacing(2);
    star_ = new QLabel(this);
    star_->setObjectName(QStringLiteral("starMark"));
    hiddenMark_ = new QLabel(this);
    hiddenMark_->setObjectName(QStringLiteral("hiddenMark"));
    keptMark_ = new QLabel(this);
    keptMark_->setObjectName(QStringLiteral("keptLocallyMark"));
    ui::setPlainToolTip(keptMark_, FileDB::kKeptLocallyText);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("fileName"));
    label_->setTextFormat(Qt::PlainText);
    versionButton_ = new QToolButton(this);
    versionButton_->setObjectName(QStringLiteral("versionMenu"));
    versionButton_->setPopupMode(QToolButton::InstantPopup);
    versionButton_->setAutoRaise(true);
    // The value, then the one drop-down arrow of the entry's colour.
    versionButton_->setLayoutDirection(Qt::RightToLeft);
    versionButton_->setStyleSheet(
        QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    versionButton_->setMenu(new QMenu(versionButton_));
    row->addWidget(star_);
    row->addWidget(hiddenMark_);
    row->addWidget(keptMark_);
    row->addWidget(label_);
    row->addWidget(versionButton_);
    if (selected_)
        listener_ = selected_->addListener([this] {
            // The model answers true when the new selection is a version of this file, and the
            // parts are then filled anew. For another file a repaint is enough, in which
            // paintEvent decides again about the underline.
            if (model_.onSelectedFileChanged())
                refreshView();
            else
                update();
        });
    refreshView();
}

// The listener captures this, so it has to be taken off before the entry is gone.
FileWithVersionsWidget::~FileWithVersionsWidget() {
    if (selected_ && listener_) selected_->removeListener(listener_);
}

// Alpha 170 of 255 dims an entry that is neither selected nor hovered to about two thirds;
// refreshView gives this colour to the icons, the name and the version text.
QColor FileWithVersionsWidget::entryColor() const {
    QColor c = palette().color(QPalette::WindowText);
    if (!model_.isSelected() && !hovered_) c.setAlpha(170);
    return c;
}

// Hands the model a new list. If that moved a selected entry on to a newer version, the notifier
// is set on a later turn of the event loop: set here, it would run the listeners while
// rebuildEntries has the layout half filled. refreshView runs even when the model reports no
// change, since the marks may differ in the new views.
void FileWithVersionsWidget::setVersions(file_strip::FileList versions, bool showHidden) {
    if (model_.setVersions(std::move(versions), showHidden)) {
        if (FileDBPtr next = model_.takePendingSelection()) {
            // The viewer follows once this frame is drawn.
            QPointer<FileWithVersionsWidget> self = this;
            QTimer::singleShot(0, this, [self, next] {
                if (self && self->selected_) self->selected_->setValue(next);
            });
        }
    }
    refreshView();
}

// Copies the model's state into the child widgets. They don't follow the model by themselves, so
// code that changes the model, the hover state or the palette has to call this afterwards.
void FileWithVersionsWidget::refreshView() {
    const QColor color = entryColor();
    QPalette p = palette();
    p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    star_->setVisible(model_.hasStar());
    hiddenMark_->setVisible(model_.hasHidden());
    if (model_.hasStar())
        star_->setPixmap(ui::materialIcon(QStringLiteral("star"), color, 16).pixmap(16, 16));
    if (model_.hasHidden())
        hiddenMark_->setPixmap(
            ui::materialIcon(QStringLiteral("visibility_off"), color, 16).pixmap(16, 16));
    keptMark_->setVisible(model_.isKeptLocally());
    if (model_.isKeptLocally())
        keptMark_->setPixmap(
            ui::materialIcon(QStringLiteral("cloud_off"), color, 16).pixmap(16, 16));
    // A long name is cut with "…" at a bounded width; the whole name is the entry's tooltip.
    const QString fullName = model_.label();
    const QString shownName = label_->fontMetrics().elidedText(ui::shownText(fullName, 1000),
                                                               Qt::ElideRight, kMaxNameWidth);
    label_->setText(shownName);
    // An empty text clears the tooltip left over from an earlier, longer name.
    ui::setPlainToolTip(this, shownName == fullName ? QString() : fullName);
    QPalette lp = label_->palette();
    lp.setColor(QPalette::WindowText, color);
    label_->setPalette(lp);
    // The value beside the name is drawn in the same colour, whatever the theme.
    QPalette bp = versionButton_->palette();
    bp.setColor(QPalette::ButtonText, color);
    bp.setColor(QPalette::WindowText, color);
    versionButton_->setPalette(bp);
    const int lineHeight = label_->fontMetrics().height();
    // At least twice the font size: a 13 px font with a 16 px line gives 26 px. QFontInfo is asked
    // because QFont itself reports -1 pixels when its size was set in points.
    label_->setMinimumHeight(std::max(lineHeight, QFontInfo(label_->font()).pixelSize() * 2));
    versionButton_->setVisible(model_.hasVersionMenu());
    if (model_.hasVersionMenu()) {
        const QStringList labels = model_.versionLabels();
        const int current = model_.shownVersionMenuIndex();
        // value() gives an empty string for an index outside the list, where operator[] would be
        // invalid.
        versionButton_->setText(labels.value(current));
        versionButton_->setIcon(ui::materialIcon(QStringLiteral("arrow_drop_down"), color, 15));
        versionButton_->setIconSize(QSize(15, 15));
        versionButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        QMenu* menu = versionButton_->menu();
        // The actions are made anew because the number of versions and the ticked one may have
        // changed. Each captures its own menu index i, which chooseVersion turns back into a place
        // in the version list.
        menu->clear();
        for (int i = 0; i < labels.size(); ++i) {
            QAction* a = menu->addAction(labels[i]);
            a->setCheckable(true);
            a->setChecked(i == current);
            connect(a, &QAction::triggered, this, [this, i] {
                model_.chooseVersion(i);
                refreshView();
            });
        }
    }
    update();
}

void FileWithVersionsWidget::paintEvent(QPaintEvent*) {
    if (!model_.isSelected() && !hovered_) return;
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 2, width(), 2), entryColor());
}

void FileWithVersionsWidget::changeEvent(QEvent* event) {
    // refreshView sets palettes on the child widgets only, so it doesn't raise a palette change on
    // the entry again and can't loop.
    QWidget::changeEvent(event);
    // A theme switch: the colours set on the parts were taken from the old palette.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshView();
}

void FileWithVersionsWidget::enterEvent(QEnterEvent*) {
    hovered_ = true;
    refreshView();
}

void FileWithVersionsWidget::leaveEvent(QEvent*) {
    hovered_ = false;
    refreshView();
}

// A first tap selects the shown version inside the model; a second one soon after makes the model
// answer openExternally instead, and the action runs from here. Time is passed in so that the
// double-tap rule doesn't depend on the real clock.
void FileWithVersionsWidget::tapAt(file_strip::Clock::time_point now) {
    if (model_.tap(now) == file_strip::FileEntryModel::TapResult::openExternally) {
        if (actions_.openExternally) actions_.openExternally(model_.shown(), this);
    }
    refreshView();
}

// Qt sends the second press of a double-click to mouseDoubleClickEvent, whose default calls this
// handler, so both presses reach tapAt and the model alone decides what counts as a double tap.
void FileWithVersionsWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        tapAt(file_strip::Clock::now());
        event->accept();
    } else if (event->button() == Qt::RightButton) {
        _showContextMenu(event->globalPosition().toPoint());
        event->accept();
    } else {
        QWidget::mousePressEvent(event);
    }
}

void FileWithVersionsWidget::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Sets the selection directly and not through tapAt, so pressing Enter twice quickly
            // is no double tap.
            if (selected_ && model_.shown()) selected_->setValue(model_.shown());
            refreshView();
            event->accept();
            return;
        case Qt::Key_Menu:
            _showContextMenu(mapToGlobal(QPoint(0, height())));
            event->accept();
            return;
        case Qt::Key_F10:
            // Shift+F10 is the usual keyboard alternative to the menu key. F10 alone goes on to
            // the base class, which ignores it so that a parent can handle it.
            if (event->modifiers() & Qt::ShiftModifier) {
                _showContextMenu(mapToGlobal(QPoint(0, height())));
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

// Builds the menu from the model at each opening, so the labels match the current star, visibility
// and thumbnail state. The menu deletes itself on closing, and contextMenu_, a QPointer, then
// turns null; one that still exists is dropped first. popup() returns at once, so choices arrive
// later through the triggered signals.
void FileWithVersionsWidget::_showContextMenu(const QPoint& globalPos) {
    if (contextMenu_) contextMenu_->deleteLater();
    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName(QStringLiteral("fileEntryMenu"));
    contextMenu_->setAttribute(Qt::WA_DeleteOnClose);
    contextMenu_->setStyleSheet(ui::menuItemStyleSheet(30, 16));
    QPointer<FileWithVersionsWidget> self = this;
    for (const auto& item : model_.menuItems()) {
        QAction* a = contextMenu_->addAction(item.label);
        a->setData(item.value);
        const QString value = item.value;
        connect(a, &QAction::triggered, this, [self, value] {
            if (self) self->runMenuValue(value);
        });
    }
    contextMenu_->popup(globalPos);
}

// Dispatches on the value strings that FileEntryModel::menuItems puts into its items, so a new
// item needs a branch here too. An unknown value does nothing, as does any value while no version
// is shown.
void FileWithVersionsWidget::runMenuValue(const QString& value) {
    const FileDBPtr shown = model_.shown();
    if (!shown) return;
    if (value == QLatin1String("open")) {
        if (actions_.openExternally) actions_.openExternally(shown, this);
    } else if (value == QLatin1String("useAsThumbnail")) {
        // A removed thumbnail comes back by a ranking change from -2 to -1, with no call to the
        // action. Both values are below 0, so the file counts as hidden either way.
        if (model_.shownIsRemovedThumbnail()) {
            model_.setThumbnailRanking(-1);
            refreshView();
        } else if (actions_.useAsThumbnail) {
            actions_.useAsThumbnail(shown, this);
        }
    } else if (value == QLatin1String("removeThumbnail")) {
        model_.setThumbnailRanking(-2);
        refreshView();
    } else if (value == QLatin1String("toggleFavorite")) {
        // The toggles don't change the ranking in the views they hold, so there is nothing to
        // redraw yet; new marks arrive with the next setVersions. setThumbnailRanking does change
        // them, hence the refreshView in the branches above.
        model_.toggleFavoriteForAllVersions();
    } else if (value == QLatin1String("toggleFavoriteVersion")) {
        model_.toggleFavoriteForVersion();
    } else if (value == QLatin1String("toggleVisibility")) {
        model_.toggleVisibilityForAllVersions();
    } else if (value == QLatin1String("toggleVisibilityVersion")) {
        model_.toggleVisibilityForVersion();
    } else if (value == QLatin1String("saveAs")) {
        if (actions_.saveToDownloads)
            actions_.saveToDownloads(shown, this, datasetName_, datasetUuid_);
    }
}

// Needs a non-null selectedFile, as the model takes a reference to it. in_ is declared before
// model_ in the class, so it is already filled when the model reads from it.
FileSelectionWidget::FileSelectionWidget(Inputs inputs, QWidget* parent)
    : QScrollArea(parent),
      in_(std::move(inputs)),
      model_(*in_.selectedFile, in_.files, in_.showHidden) {
    setObjectName(QStringLiteral("fileSelection"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setMaximumHeight(kMaxHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the viewport's width doesn't depend on the height of the
    // content, so the wrapping that fitHeight measures doesn't shift when the strip begins to
    // scroll.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Tab goes straight to the entries; the area scrolls to the one that takes the focus.
    setFocusPolicy(Qt::NoFocus);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("fileSelectionContent"));
    new ui::FlowLayout(content_, QMargins(4, 4, 4, 4), 12, 4);
    setWidget(content_);
    rebuildEntries();
    // A new selection can take the underline from one entry and give it to another, so all are
    // repainted. Qt merges repeated update() calls, which keeps this cheap beside the entries' own
    // listeners.
    listener_ = in_.selectedFile->addListener([this] {
        if (!in_.selectedFile->value()) return;
        ++repaints_;
        for (auto* e : entries_) e->update();
    });
}

// Takes off the strip's own listener. The entries are child widgets, deleted later by the base
// destructor, and remove theirs then, so the notifier must still exist at that point.
FileSelectionWidget::~FileSelectionWidget() {
    in_.selectedFile->removeListener(listener_);
}

// An entry knows only its own file, so moving on to another one goes back to the strip's model.
// The callback may hold this because the entries are children of the strip. An empty writeRanking
// is passed on as it is and replaced by the default in FileEntryModel.
FileWithVersionsWidget::Inputs FileSelectionWidget::entryInputs(
    const file_strip::FileList& versions) {
    FileWithVersionsWidget::Inputs inputs;
    inputs.model.versions = versions;
    inputs.model.selectedFile = in_.selectedFile;
    inputs.model.showHidden = in_.showHidden;
    inputs.model.onFilesChanged = in_.onFilesChanged;
    inputs.model.selectNextVisibleFile = [this](const std::string& uuid) {
        model_.selectNextVisibleFile(uuid);
    };
    inputs.model.writeRanking = in_.writeRanking;
    inputs.datasetName = in_.datasetName;
    inputs.datasetUuid = in_.datasetUuid;
    inputs.actions = in_.actions;
    return inputs;
}

// Matches old entries to the new groups by file uuid. With entries A, B, C and new groups C, A, D,
// the entries C and A are reused in that order, D is created, and B, left over in kept, is
// deleted.
void FileSelectionWidget::rebuildEntries() {
    // Entries of files still listed are kept (with their hover and tap state).
    std::map<std::string, FileWithVersionsWidget*> kept;
    for (auto* e : entries_) kept.emplace(e->model().fileUuid(), e);
    // Deleting a QLayoutItem leaves its widget alive, so the kept entries can be added again in
    // the new order.
    auto* layout = content_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) delete item;
    std::vector<FileWithVersionsWidget*> next;
    for (const auto& [uuid, versions] : model_.fileEtnries()) {
        FileWithVersionsWidget* entry = nullptr;
        if (auto it = kept.find(uuid); it != kept.end()) {
            entry = it->second;
            kept.erase(it);
            entry->setVersions(versions, in_.showHidden);
        } else {
            entry = new FileWithVersionsWidget(entryInputs(versions), content_);
        }
        layout->addWidget(entry);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        entry->show();
        next.push_back(entry);
    }
    for (auto& [uuid, entry] : kept) delete entry;
    entries_ = std::move(next);
    content_->updateGeometry();
    fitHeight();
}

void FileSelectionWidget::fitHeight() {
    // As high as the wrapped entries, at most kMaxHeight; beyond that the strip scrolls.
    const int contentHeight = content_->layout()->heightForWidth(viewport()->width());
    // Content of 90 px gives a strip of 90 px, content of 210 px one of 150 px; the frame adds
    // nothing while its shape is NoFrame.
    setFixedHeight(std::min(kMaxHeight, contentHeight + 2 * frameWidth()));
}

// A new width can wrap the entries differently. Setting the height may cause a second resize, but
// at the same width the result is the same and it ends there.
void FileSelectionWidget::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fitHeight();
}

// in_ is updated first because rebuildEntries reads showHidden from it. The model answers true
// when the groups were made anew, and only then are entries created, deleted or reordered.
void FileSelectionWidget::setFiles(file_strip::FileList files, bool showHidden) {
    in_.showHidden = showHidden;
    in_.files = files;
    if (model_.setFiles(std::move(files), showHidden)) return rebuildEntries();
    // The same files: each entry still takes the new views, whose marks may have changed.
    std::map<std::string, const file_strip::FileList*> groups;
    for (const auto& [uuid, versions] : model_.fileEtnries()) groups.emplace(uuid, &versions);
    for (auto* entry : entries_)
        if (auto it = groups.find(entry->model().fileUuid()); it != groups.end())
            entry->setVersions(*it->second, in_.showHidden);
}

// Connects a strip to a panel. A missing dataset or file list gives an empty strip. The callbacks
// hold the panel through a QPointer and do nothing once it is gone.
FileSelectionWidget* FileSelectionWidget::forPanel(OpenedDatasetsPanel& panel,
                                                   const PageServices& services, QWidget* parent,
                                                   FileEntryActions actions) {
    Inputs inputs;
    const DatasetDBPtr& d = panel.dataset();
    inputs.files = d && d->files ? *d->files : file_strip::FileList{};
    inputs.selectedFile = &panel.selectedFile();
    QPointer<OpenedDatasetsPanel> p = &panel;
    inputs.onFilesChanged = [p] {
        if (p) p->refreshDatasetLocal();
    };
    inputs.showHidden = panel.showHiddenFiles();
    if (d) {
        inputs.datasetName = QString::fromStdString(d->name);
        inputs.datasetUuid = QString::fromStdString(d->uuid);
    }
    const FileEntryActions defaults =
        defaultFileEntryActions(DatasetRefresh(services.gateway, services.localDb));
    if (!actions.openExternally) actions.openExternally = defaults.openExternally;
    if (!actions.saveToDownloads) actions.saveToDownloads = defaults.saveToDownloads;
    if (!actions.useAsThumbnail) actions.useAsThumbnail = defaults.useAsThumbnail;
    inputs.actions = std::move(actions);
    auto* strip = new FileSelectionWidget(std::move(inputs), parent);
    // The dataset is read again at each signal, as the panel may hold another one by then. With
    // strip as the context object, the connection ends when the strip is deleted.
    QObject::connect(&panel, &OpenedDatasetsPanel::rebuilt, strip, [strip, p] {
        if (!p) return;
        const DatasetDBPtr& ds = p->dataset();
        strip->setFiles(ds && ds->files ? *ds->files : file_strip::FileList{},
                        p->showHiddenFiles());
    });
    return strip;
}

namespace {

// Nobody waits for these actions: what they throw goes to the handler of uncaught errors.
void unattended(const rest::Future<rest::Unit>& work) {
    work.onError([](std::exception_ptr failure) {
        reportUncaughtError(UncaughtSource::runtime, exceptionText(failure));
    });
}

// The dataset tab that holds the entry.
OpenedDatasetsPanel* panelAbove(QWidget* widget) {
    // The search begins with the widget itself and gives null when no panel is among its parents,
    // so callers have to check.
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* panel = qobject_cast<OpenedDatasetsPanel*>(w)) return panel;
    return nullptr;
}

// The list model of the dataset panel that holds the entry: the browser page's.
DsListNotifier* listNotifierAbove(QWidget* widget) {
    OpenedDatasetsPanel* panel = panelAbove(widget);
    return panel ? panel->dsListNotifier() : nullptr;
}

}  // namespace

// The returned function may be called long after view is deleted: the QPointer is null by then and
// the text is dropped, as it is while view is hidden.
file_actions::Notice noticeWhileShown(QWidget* view) {
    QPointer<QWidget> shown = view;
    return [shown](const QString& text, std::chrono::milliseconds duration) {
        if (shown && shown->isVisible()) ui::showSnackBar(shown, text, duration);
    };
}

FileEntryActions defaultFileEntryActions(DatasetRefresh datasets) {
    FileEntryActions actions;
    actions.openExternally = [](const FileDBPtr& version, QWidget* entry) {
        unattended(file_actions::openFileExternally(version, noticeWhileShown(entry)));
    };
    actions.saveToDownloads = [](const FileDBPtr& version, QWidget* entry, const QString& name,
                                 const QString& uuid) {
        // Said in the entry's tab, which outlives the entry through a redraw.
        SaveProgress progress;
        // Without a panel above the entry, progress stays empty and the save runs all the same.
        if (OpenedDatasetsPanel* tab = panelAbove(entry))
            progress = saveProgressIn(tab->model())(QString::fromStdString(version->filename));
        unattended(file_actions::saveToDownloads(version, name, uuid, noticeWhileShown(entry), {},
                                                 std::move(progress)));
    };
    // Notices go to the entry's window and not to the entry, so they still appear after a redraw
    // has replaced the entry.
    actions.useAsThumbnail = [datasets](const FileDBPtr& version, QWidget* entry) {
        // The page's message area and list model, fetched now: the entry may go meanwhile.
        unattended(file_actions::useAsThumbnail(datasets, version, listNotifierAbove(entry),
                                                noticeWhileShown(entry->window())));
    };
    return actions;
}

}  // namespace vardelo
