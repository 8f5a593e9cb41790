#include "screens/sync/sync_source/sync_source_list.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QStyleOptionMenuItem>

#include "screens/sync/sync_source/sync_source_tiles.h"
#include "services/onboarding/sync_tour.h"
#include "settings/theme_notifier.h"
#include "ui_common/icons.h"
#include "ui_common/keyboard_focus.h"
#include "ui_common/plain_label.h"
#include "widgets/delayed_widget.h"
#include "widgets/themed_style.h"

namespace vardelo {

namespace {

struct Dialogs {
    SyncSourceList::CreateDialog create;
    SyncSourceList::SourceDialog edit;
    SyncSourceList::SourceDialog remove;
};
Dialogs& dialogs() {
    static Dialogs d;
    return d;
}

QLabel* iconLabel(const QString& name, const QColor& color, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::materialIcon(name, color, size).pixmap(size, size));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The tiles' menu: plain actions, so only a choice triggers one (the release of the press
// that opened the menu does not). An action with a colour property draws its label in it.
class SourceMenu : public QMenu {
public:
    using QMenu::QMenu;
    static constexpr const char* kColorProperty = "labelColor";

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        const QColor color = action->property(kColorProperty).value<QColor>();
        if (color.isValid() && !(option->state & QStyle::State_Selected)) {
            option->palette.setColor(QPalette::WindowText, color);
            option->palette.setColor(QPalette::Text, color);
            option->palette.setColor(QPalette::ButtonText, color);
        }
    }
};

// The tiles' view, with free room below the last tile.
class SourceTileView : public QListView {
public:
    explicit SourceTileView(int bottomRoom) { setViewportMargins(0, 0, 0, bottomRoom); }
};

}  // namespace

void SyncSourceList::setCreateDialog(CreateDialog dialog) { dialogs().create = std::move(dialog); }
void SyncSourceList::setEditDialog(SourceDialog dialog) { dialogs().edit = std::move(dialog); }
void SyncSourceList::setDeleteDialog(SourceDialog dialog) { dialogs().remove = std::move(dialog); }

SyncSourceList::SyncSourceList(std::function<void(const Source&)> onSelected, const QString& tourKey, QWidget* parent)
    : QWidget(parent), onSelected_(std::move(onSelected)) {
    setObjectName(QStringLiteral("syncSourceList"));
    state_ = new SyncSourceListState(this);
    model_ = new SyncSourceListModel(this);
    delegate_ = new SyncSourceTileDelegate(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    auto* progress = new QProgressBar;
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(120);
    auto* spinnerBox = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(progress, 0, Qt::AlignCenter);
    spinnerLayout->addStretch();
    spinner_ = new DelayedWidget(spinnerBox, kSpinnerDelayMs);
    spinner_->setObjectName(QStringLiteral("sourceSpinner"));
    stack_->addWidget(spinner_);

    empty_ = new QWidget;
    empty_->setObjectName(QStringLiteral("noSources"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch();
    emptyLayout->addWidget(iconLabel(QStringLiteral("sync_disabled"), sync_colors::grey(), 48, empty_));
    auto* emptyText = new QLabel(QStringLiteral("No sync sources found"), empty_);
    emptyText->setAlignment(Qt::AlignCenter);
    setThemedStyleSheet(emptyText, [](const ColorScheme& scheme) {
        return QStringLiteral("color: %1;").arg(readableOn(sync_colors::grey(), scheme.background).name());
    });
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch();
    stack_->addWidget(empty_);

    // Room below the last tile, so the floating button never hides it.
    list_ = new SourceTileView(80);
    list_->setObjectName(QStringLiteral("sourceTiles"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    setThemedStyleSheet(list_, QStringLiteral("QListView { background: transparent; padding-top: 4px; }"));
    stack_->addWidget(list_);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const Source* source = model_->sourceAt(index.row()); source && onSelected_) onSelected_(*source);
    });
    connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = list_->indexAt(pos);
        if (const Source* source = model_->sourceAt(index.row()))
            showContextMenu(*source, list_->viewport()->mapToGlobal(pos));
    });

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sourceErrorView"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    errorView_ = new QWidget;
    auto* errorLayout = new QVBoxLayout(errorView_);
    errorLayout->setContentsMargins(16, 16, 16, 96);
    errorLayout->addStretch();
    errorIcon_ = new QLabel(errorView_);
    errorIcon_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorIcon_);
    errorTitle_ = new QLabel(errorView_);
    errorTitle_->setObjectName(QStringLiteral("sourceErrorTitle"));
    errorTitle_->setAlignment(Qt::AlignCenter);
    QFont titleFont = errorTitle_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    errorTitle_->setFont(titleFont);
    errorLayout->addWidget(errorTitle_);
    errorText_ = ui::plainLabel(QString(), errorView_, "sourceErrorText");
    errorText_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorText_);
    auto* retry = new QPushButton(ui::materialIcon(QStringLiteral("refresh"), {}, 18), QStringLiteral("Retry"), errorView_);
    retry->setObjectName(QStringLiteral("retrySources"));
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    connect(retry, &QPushButton::clicked, state_, &SyncSourceListState::_retry);
    detailsButton_ = new QPushButton(errorView_);
    detailsButton_->setObjectName(QStringLiteral("sourceErrorDetailsToggle"));
    detailsButton_->setFlat(true);
    errorLayout->addWidget(detailsButton_, 0, Qt::AlignCenter);
    connect(detailsButton_, &QPushButton::clicked, state_, &SyncSourceListState::toggleDetails);
    details_ = ui::plainLabel(QString(), errorView_, "sourceErrorDetails");
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    details_->setFont(mono);
    setThemedStyleSheet(details_, [](const ColorScheme& scheme) {
        return QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 8px; }")
            .arg(scheme.outlineVariant.name());
    });
    errorLayout->addWidget(details_);
    errorLayout->addStretch();
    scroll->setWidget(errorView_);
    stack_->addWidget(scroll);

    create_ = new QPushButton(QStringLiteral("New Sync Source"), this);
    create_->setObjectName(QStringLiteral("newSyncSource"));
    create_->setToolTip(QStringLiteral("Create new sync source"));
    create_->setCursor(Qt::PointingHandCursor);
    setThemedStyleSheet(create_, [button = create_](const ColorScheme& scheme) {
        button->setIcon(ui::materialIcon(QStringLiteral("add"), scheme.onPrimaryContainer, 20));
        return QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                              " padding: 14px 20px 14px 16px; font-weight: 600; }"
                              "QPushButton:hover { background: %3; }")
            .arg(scheme.primaryContainer.name(), scheme.onPrimaryContainer.name(),
                 scheme.primaryContainer.lighter(115).name());
    });
    create_->adjustSize();
    create_->raise();
    onboarding::buildTourShowcase(
        create_, this,
        QStringLiteral("Start here. Pick a folder, database, or drive to watch, and anything new that lands there is "
                       "synced automatically."),
        tourKey, onboarding::SyncTour::pageTourName, QStringLiteral("Add your first data source"));
    connect(create_, &QPushButton::clicked, this, [this] {
        if (dialogs().create) runDialog(dialogs().create(this));
    });

    connect(state_, &SyncSourceListState::changed, this, &SyncSourceList::redraw);
    connect(state_, &SyncSourceListState::message, this,
            [this](const QString& text, ui::SnackTone tone, std::chrono::milliseconds duration) {
                ui::showSnackBar(this, text, tone, duration);
            });
    redraw();
}

void SyncSourceList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    state_->start();
}

void SyncSourceList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    create_->adjustSize();
    create_->move(16, height() - 16 - create_->height());
    create_->raise();
}

void SyncSourceList::setSelectedId(std::optional<std::int64_t> id) { model_->setSelectedId(id); }

void SyncSourceList::redraw() {
    using View = SyncSourceListState::View;
    const View view = state_->view();
    model_->setSources(state_->sources());
    switch (view) {
        case View::loading:
            if (stack_->currentWidget() != spinner_) {
                spinner_->rebuild();
                stack_->setCurrentWidget(spinner_);
            }
            break;
        case View::empty: stack_->setCurrentWidget(empty_); break;
        case View::tiles: stack_->setCurrentWidget(list_); break;
        case View::error: {
            const ColorScheme scheme = schemeFor(palette());
            const bool unreachable = state_->agentUnreachable();
            errorIcon_->setPixmap(ui::materialIcon(unreachable ? QStringLiteral("cloud_off") : QStringLiteral("error"),
                                                   unreachable ? sync_colors::orange() : scheme.error, 48)
                                      .pixmap(48, 48));
            errorTitle_->setText(unreachable ? QStringLiteral("Sync agent not running")
                                             : QStringLiteral("Error loading sync sources"));
            errorText_->setText(unreachable
                                    ? QStringLiteral("The sync agent doesn't appear to be running on this machine. If "
                                                     "it isn't installed yet, install it by following the "
                                                     "documentation, then retry.")
                                    : state_->errorMessage().value_or(QStringLiteral("Unknown error")));
            errorText_->setStyleSheet(unreachable ? QString() : QStringLiteral("color: %1;").arg(scheme.error.name()));
            const bool hasDetails = state_->errorDetails().has_value();
            detailsButton_->setVisible(hasDetails);
            detailsButton_->setText(state_->detailsShown() ? QStringLiteral("Hide details")
                                                           : QStringLiteral("Show details"));
            details_->setVisible(hasDetails && state_->detailsShown());
            details_->setText(state_->errorDetails().value_or(QString()));
            stack_->setCurrentIndex(3);
            break;
        }
    }
    create_->raise();
}

void SyncSourceList::runDialog(const rest::Future<bool>& result) {
    QPointer<SyncSourceList> self(this);
    result.onValue([self](bool changed) {
        if (self && changed) self->state_->_loadSyncSources();
    });
}

void SyncSourceList::showContextMenu(const Source& source, const QPoint& globalPos) {
    if (menu_) menu_->close();
    auto* menu = new SourceMenu(this);
    menu->setObjectName(QStringLiteral("sourceContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(ui::menuItemStyleSheet(48, 12));
    const bool stop = SyncSourceListState::offersStop(source);
    const QColor text = palette().color(QPalette::WindowText);
    auto entry = [menu](const char* name, const QString& icon, const QString& label, const QColor& color,
                        bool coloured) {
        QAction* action = menu->addAction(ui::materialIcon(icon, color, 20), label);
        action->setObjectName(QLatin1String(name));
        if (coloured) action->setProperty(SourceMenu::kColorProperty, color);
        return action;
    };
    QAction* toggle = entry("toggleSource", stop ? QStringLiteral("stop") : QStringLiteral("play_arrow"),
                            stop ? QStringLiteral("Stop") : QStringLiteral("Start"), text, false);
    menu->addSeparator();
    QAction* edit = entry("editSource", QStringLiteral("edit"), QStringLiteral("Edit"), text, false);
    QAction* remove =
        entry("deleteSource", QStringLiteral("delete"), QStringLiteral("Delete"), schemeFor(palette()).error, true);

    QPointer<SyncSourceList> self(this);
    const Source chosen = source;
    connect(toggle, &QAction::triggered, this, [self, chosen] {
        if (self) self->state_->startOrStop(chosen);
    });
    connect(edit, &QAction::triggered, this, [self, chosen] {
        if (self && dialogs().edit) self->runDialog(dialogs().edit(self, chosen));
    });
    connect(remove, &QAction::triggered, this, [self, chosen] {
        if (self && dialogs().remove) self->runDialog(dialogs().remove(self, chosen));
    });
    menu_ = menu;
    menu->popup(globalPos);
}

}  // namespace vardelo
