/*
 * Builds the JSON viewer widget: a search bar with a hit counter and arrows, expand and collapse
 * buttons, and the list of rows below. Controls call slots on the model; the model answers with
 * its changed signal, and refresh() then reads the counter and button states back from it. The
 * rows come from the model's store, and viewerHooks() supplies their badges, icons and link
 * behaviour for the current palette. The list reads nodes the model owns, so it is created after
 * the model and destroyed before it. Two factories decode first and return null on failure.
 */
#include "json_data_explorer/json_explorer_widget.h"

#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_values.h"

#include <ui_common/icons.h>
#include <ui_common/snack_bar.h>

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

namespace vardelo::json_explorer {

namespace {

// Left and Right move the cursor here and go no further, to no screen around the viewer.
class SearchLineEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    bool event(QEvent* event) override {
        // Qt asks with ShortcutOverride before it fires a shortcut. Accepting it turns the key
        // into a plain key press for this field, so a Left or Right shortcut of the surrounding
        // window stays quiet while the user edits.
        if (event->type() == QEvent::ShortcutOverride && isHorizontalArrow(event)) {
            event->accept();
            return true;
        }
        return QLineEdit::event(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // The base class moves the cursor first. Accepting comes afterwards because QLineEdit may
        // leave the event ignored, and an ignored key press is passed on to the parent widget.
        QLineEdit::keyPressEvent(event);
        if (isHorizontalArrow(event))
            event->accept();
    }

private:
    static bool isHorizontalArrow(QEvent* event) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        return key == Qt::Key_Left || key == Qt::Key_Right;
    }
};

QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// The icons are drawn here in the palette's text colour and captured by value, so these hooks fit
// one palette; applyColors() builds a new set when it changes. The model is captured as a bare
// pointer and must outlive the hooks.
JsonRowHooks viewerHooks(JsonExplorerModel* model, const QPalette& palette) {
    JsonRowHooks hooks;
    // Braces mark an object and brackets a list: three members give {3}, three entries [3].
    hooks.countBadgeText = [](const NodeViewModelState& node) {
        const QString count = QString::number(node.childrenCount());
        return node.isClass() ? QLatin1Char('{') + count + QLatin1Char('}')
                              : QLatin1Char('[') + count + QLatin1Char(']');
    };
    hooks.countBadgeStyle.color = QColor::fromRgba(0xFF6F6F6F);
    hooks.countBadgeStyle.pixelSize = 12;
    const QColor iconColor = palette.color(QPalette::WindowText);
    const QIcon arrow = ui::materialIcon(QStringLiteral("arrow_drop_down"), iconColor, 20);
    hooks.toggleIcon = [arrow](const NodeViewModelState&) { return arrow; };
    hooks.toggleIconSize = 20;
    const QIcon copy = ui::materialIcon(QStringLiteral("content_copy"), iconColor, 15);
    hooks.hoverActionIcon = [copy](const NodeViewModelState& node) {
        return node.isFocused() ? copy : QIcon();
    };
    hooks.hoverActionSize = 15;
    hooks.hoverActionRightGap = 10;
    hooks.keyFormatter = [](const QString& key) { return key; };
    // A value that is no URL gets the row's own style back unchanged, with no tap handler.
    // get<std::string>() finds a string here, as valueIsUrl() accepts nothing else. The text is
    // copied into the handler, which may run after the value reference is gone.
    hooks.valueOverrides = [model](const Json& value, const JsonTextStyle& style) {
        PropertyOverrides overrides{style, {}};
        if (valueIsUrl(value)) {
            overrides.style.underline = true;
            const QString text = QString::fromStdString(value.get<std::string>());
            overrides.onTap = [model, text] { model->openLink(text); };
        }
        return overrides;
    };
    return hooks;
}

}  // namespace

JsonExplorerWidget::JsonExplorerWidget(nlohmann::ordered_json jsonData, QWidget* parent)
    : JsonExplorerWidget(std::make_unique<JsonExplorerModel>(std::move(jsonData)), parent) {}

// Ownership passes from the unique_ptr to Qt's parent tree: release() gives up the pointer and
// setParent() makes this widget delete the model. The pointer must not be null, and model and
// widget must live in the same thread for setParent() to work.
JsonExplorerWidget::JsonExplorerWidget(std::unique_ptr<JsonExplorerModel> prepared, QWidget* parent)
    : QWidget(parent), model_(prepared.release()) {
    model_->setParent(this);
    const QPalette pal = palette();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 14, 14, 14);
    outer->setSpacing(0);

    // The search bar and the two buttons, at most 500 pixels wide.
    auto* panel = new QWidget(this);
    panel->setMaximumWidth(500);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(5);

    auto* bar = new QFrame(panel);
    bar_ = bar;
    // applyColors() selects the bar by this name, which keeps the background and border off the
    // labels and buttons inside it.
    bar->setObjectName(QStringLiteral("jsonSearchBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 4, 10, 4);
    barLayout->setSpacing(6);
    searchIcon_ = new QLabel(bar);
    auto* searchIcon = searchIcon_;
    searchField_ = new SearchLineEdit(bar);
    searchField_->setPlaceholderText(QStringLiteral("Json keyword"));
    searchField_->setFrame(false);
    searchField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    searchField_->setMinimumHeight(30);
    counter_ = new QLabel(bar);
    counter_->setTextFormat(Qt::PlainText);
    auto arrowButton = [bar](const QString& icon) {
        auto* button = new QToolButton(bar);
        // The name is kept on the button so that applyColors() can draw the icon again in a new
        // colour; no icon is set here.
        button->setProperty("iconName", icon);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    upButton_ = arrowButton(QStringLiteral("keyboard_arrow_up"));
    upButton_->setToolTip(QStringLiteral("Previous match"));
    downButton_ = arrowButton(QStringLiteral("keyboard_arrow_down"));
    downButton_->setToolTip(QStringLiteral("Next match"));
    barLayout->addWidget(searchIcon);
    barLayout->addWidget(searchField_, 1);
    barLayout->addWidget(counter_);
    barLayout->addWidget(upButton_);
    barLayout->addWidget(downButton_);
    panelLayout->addWidget(bar);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    auto textButton = [panel](const QString& text) {
        auto* button = new QPushButton(text, panel);
        button->setFlat(true);
        QFont f = button->font();
        f.setPixelSize(13);
        button->setFont(f);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    expandAllButton_ = textButton(QStringLiteral("Expand All"));
    collapseAllButton_ = textButton(QStringLiteral("Collapse All"));
    // A widget rather than layout spacing, so that refresh() can hide the gap together with Expand
    // All.
    expandAllGap_ = new QWidget(panel);
    expandAllGap_->setFixedWidth(8);
    buttons->addWidget(expandAllButton_);
    buttons->addWidget(expandAllGap_);
    buttons->addWidget(collapseAllButton_);
    panelLayout->addLayout(buttons);
    outer->addWidget(panel);
    outer->addSpacing(16);

    explorer_ = new JsonDataExplorer(model_->store(), DataExplorerTheme::forPalette(pal),
                                     viewerHooks(model_, pal), this);
    outer->addWidget(explorer_, 1);
    // applyColors() dereferences the bar, the search icon, both arrows and the list, so it runs
    // after all of them exist.
    applyColors();

    connect(searchField_, &QLineEdit::textChanged, model_, &JsonExplorerModel::setSearchText);
    connect(searchField_, &QLineEdit::returnPressed, model_, [this] {
        if (model_->hasHits())
            model_->focusNextHit();
    });
    connect(upButton_, &QToolButton::clicked, model_, &JsonExplorerModel::focusPreviousHit);
    connect(downButton_, &QToolButton::clicked, model_, &JsonExplorerModel::focusNextHit);
    connect(expandAllButton_, &QPushButton::clicked, model_, &JsonExplorerModel::expandAll);
    connect(collapseAllButton_, &QPushButton::clicked, model_, &JsonExplorerModel::collapseAll);
    connect(model_, &JsonExplorerModel::changed, this, &JsonExplorerWidget::refresh);
    connect(model_, &JsonExplorerModel::scrollToRowRequested, explorer_,
            &JsonDataExplorer::scrollRowToTop);
    // After the list took the new rows.
    connect(model_, &JsonExplorerModel::revealRowRequested, explorer_, &JsonDataExplorer::revealRow,
            Qt::QueuedConnection);
    connect(model_, &JsonExplorerModel::copyRefused, this,
            [this](const QString& text) { ui::showSnackBar(this, text, ui::SnackTone::warning); });
    connect(explorer_, &JsonDataExplorer::hoverActionTriggered, this,
            [this](NodeViewModelState* node) { model_->copyPathValue(*node); });
    connect(explorer_, &JsonDataExplorer::secondaryClicked, this,
            &JsonExplorerWidget::showContextMenu);
    // The changed signal was connected just now, so the first state is read by hand; otherwise the
    // arrows would show even without hits.
    refresh();
}

JsonExplorerWidget::~JsonExplorerWidget() {
    // The list reads the store's nodes: it goes before the model that owns them.
    delete explorer_;
    // Deleting a child also takes it off its parent's list, so the QWidget destructor does not
    // delete it a second time. The pointer is cleared because changeEvent() tests it.
    explorer_ = nullptr;
}

// A failed decode yields null and leaves the reason in errorMessage if one was passed; empty text
// fails this way too.
std::unique_ptr<JsonExplorerWidget> JsonExplorerWidget::fromFileText(const QString& text,
                                                                     QString* errorMessage,
                                                                     QWidget* parent) {
    auto decoded = decodeJsonFileText(text, errorMessage);
    if (!decoded)
        return nullptr;
    return std::make_unique<JsonExplorerWidget>(std::move(*decoded), parent);
}

std::unique_ptr<JsonExplorerWidget> JsonExplorerWidget::fromFileBytes(const QByteArray& utf8,
                                                                      QString* errorMessage,
                                                                      QWidget* parent) {
    auto decoded = decodeJsonFileBytes(utf8, errorMessage);
    if (!decoded)
        return nullptr;
    return std::make_unique<JsonExplorerWidget>(std::move(*decoded), parent);
}

// Qt sends a show event again when a hidden widget returns, so the flag keeps firstFrameShown() to
// a single call. With this widget as the timer's context, the call is dropped if the widget goes
// first.
void JsonExplorerWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstFrameSeen_)
        return;
    firstFrameSeen_ = true;
    // After the first frame: posted behind the paint events of this show.
    QTimer::singleShot(0, this, [this] { model_->firstFrameShown(); });
}

void JsonExplorerWidget::changeEvent(QEvent* event) {
    // A theme switch replaces the palette: the pill, its icons and the rows follow it.
    if (event->type() == QEvent::PaletteChange && explorer_)
        applyColors();
    QWidget::changeEvent(event);
}

// Reads the palette anew on each call, as both the constructor and changeEvent() rely on it. The
// hooks are replaced along with the theme, since the old ones hold icons in the old colour.
void JsonExplorerWidget::applyColors() {
    const QPalette pal = palette();
    QColor fill = pal.color(QPalette::ToolTipText);
    if (!fill.isValid())
        fill = pal.color(QPalette::Window);
    QColor outline = pal.color(QPalette::WindowText);
    outline.setAlpha(50);
    bar_->setStyleSheet(QStringLiteral("#jsonSearchBar { background: %1; border: 1px solid %2;"
                                       " border-radius: 20px; }")
                            .arg(rgba(fill), rgba(outline)));
    const QColor iconColor = pal.color(QPalette::WindowText);
    searchIcon_->setPixmap(ui::materialIcon(QStringLiteral("search"), iconColor, 20).pixmap(20, 20));
    for (QToolButton* button : {upButton_, downButton_})
        button->setIcon(ui::materialIcon(button->property("iconName").toString(), iconColor, 20));
    explorer_->setLook(DataExplorerTheme::forPalette(pal), viewerHooks(model_, pal));
}

void JsonExplorerWidget::refresh() {
    const bool hits = model_->hasHits();
    counter_->setText(model_->searchFocusText());
    counter_->setVisible(hits);
    upButton_->setVisible(hits);
    downButton_->setVisible(hits);
    // Offered decides whether Expand All is seen, enabled whether it can be pressed; Collapse All
    // stays in place and is just greyed out.
    const bool offered = model_->expandAllOffered();
    expandAllButton_->setVisible(offered);
    expandAllGap_->setVisible(offered);
    expandAllButton_->setEnabled(model_->expandAllEnabled());
    collapseAllButton_->setEnabled(model_->collapseAllEnabled());
}

QMenu* JsonExplorerWidget::contextMenu() const { return menu_; }

void JsonExplorerWidget::showContextMenu(const QPoint& globalPos) {
    NodeViewModelState* node = model_->contextMenuNode();
    if (!node)
        return;
    // deleteLater() waits for the event loop, so an older menu that is still handling an event is
    // not destroyed in the middle of it.
    if (menu_)
        menu_->deleteLater();
    menu_ = new QMenu(this);
    menu_->setAttribute(Qt::WA_DeleteOnClose);
    const QColor iconColor = palette().color(QPalette::WindowText);
    const QIcon copy = ui::materialIcon(QStringLiteral("content_copy"), iconColor, 16);
    const QIcon link = ui::materialIcon(QStringLiteral("link"), iconColor, 16);
    // Each action carries a pointer to the model method it runs. The node is held as a bare
    // pointer and must stay alive while the menu is open; with the model as context, the
    // connection ends with the model.
    auto add = [this, node](const QIcon& icon, const QString& text, const QString& id,
                            void (JsonExplorerModel::*copyFn)(const NodeViewModelState&) const) {
        QAction* action = menu_->addAction(icon, text);
        action->setObjectName(id);
        connect(action, &QAction::triggered, model_, [this, node, copyFn] { (model_->*copyFn)(*node); });
    };
    add(copy, QStringLiteral("Copy Path + Value"), QStringLiteral("copy_path_value"),
        &JsonExplorerModel::copyPathValue);
    add(link, QStringLiteral("Copy Path"), QStringLiteral("copy_path"), &JsonExplorerModel::copyPath);
    add(copy, QStringLiteral("Copy Value"), QStringLiteral("copy_value"),
        &JsonExplorerModel::copyValue);
    // popup() returns at once, unlike exec(), so the menu has to live on the heap;
    // WA_DeleteOnClose removes it after use.
    menu_->popup(globalPos);
}

}  // namespace vardelo::json_explorer
