#pragma once

// The scrolling list that draws a JSON tree: one painted row per visible node of a
// DataExplorerStore, built on demand.

#include "json_data_explorer/data_explorer_store.h"
#include "json_data_explorer/data_explorer_theme.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QIcon>
#include <QListView>
#include <QPointer>
#include <QPropertyAnimation>

#include <chrono>
#include <functional>
#include <set>
#include <unordered_map>

namespace vardelo::json_explorer {

// What the owner draws around keys and values.
struct JsonRowHooks {
    std::function<QString(const NodeViewModelState&)> countBadgeText;
    JsonTextStyle countBadgeStyle;
    // Drawn in the 24-pixel slot before container keys, turned by a quarter anticlockwise
    // while the node is collapsed.
    std::function<QIcon(const NodeViewModelState&)> toggleIcon;
    int toggleIconSize = 20;
    // Drawn over the right end of the row; a null icon draws nothing.
    std::function<QIcon(const NodeViewModelState&)> hoverActionIcon;
    int hoverActionSize = 15;
    int hoverActionRightGap = 10;
    std::function<QString(const QString&)> keyFormatter;
    std::function<PropertyOverrides(const Json&, const JsonTextStyle&)> valueOverrides;
};

// One row: where its parts stand and how it is painted, into any painter.
class JsonAttribute {
public:
    static constexpr int kMinRowHeight = 20;
    // A leaf's value is shown up to this many characters, then "…"; copies stay whole.
    static constexpr qsizetype kMaxShownValueChars = 5000;
    // Keys as well: a row lays its key out whole at each size hint and paint.
    static constexpr qsizetype kMaxShownKeyChars = 5000;
    static constexpr int kToggleSlot = 24;
    static constexpr int kKeyGap = 4;
    static constexpr int kBadgePadding = 2;

    struct Context {
        const DataExplorerTheme* theme = nullptr;
        const JsonRowHooks* hooks = nullptr;
        const DataExplorerStore* store = nullptr;
        double toggleAngle = 0;  // degrees; -90 points right
    };
    struct Layout {
        int height = kMinRowHeight;
        double keyX = 0;
        QRectF toggleRect;
        QRectF keyRect;
        QRectF badgeRect;
        QRectF valueRect;
        QRectF hoverActionRect;
        std::vector<double> guideXs;
        std::optional<double> connectorX;
    };

    static QString keyName(const NodeViewModelState& node, const JsonRowHooks& hooks);
    static Layout layout(const NodeViewModelState& node, const Context& context, int width);
    // Paints the row into rect (its height being layout().height).
    static void paint(QPainter& painter, const QRect& rect, const NodeViewModelState& node,
                      const Context& context);
    static bool isTappable(const NodeViewModelState& node, const Context& context);
    // The focused hit's offset when it lies in this node's key or value.
    static std::optional<int> focusedMatchIndex(const NodeViewModelState& node,
                                                const DataExplorerStore& store,
                                                SearchMatchLocation location);
};

// The rows of the store's visible nodes.
class JsonTreeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int NodeRole = Qt::UserRole + 1;
    explicit JsonTreeListModel(DataExplorerStore* store, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    NodeViewModelState* nodeAt(int row) const;

signals:
    // The store changed while the visible list stayed the same (search, focus).
    void contentChanged();

private:
    void onStoreChanged();
    DataExplorerStore* store_;
    NodeList shown_;
};

class JsonDataExplorer : public QListView {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRowBuildDelay{100};
    static constexpr std::chrono::milliseconds kScrollDuration{300};
    static constexpr std::chrono::milliseconds kToggleTurnDuration{300};

    JsonDataExplorer(DataExplorerStore* store, DataExplorerTheme theme, JsonRowHooks hooks,
                     QWidget* parent = nullptr);

    DataExplorerStore* store() const { return store_; }
    JsonTreeListModel* listModel() const { return model_; }
    const DataExplorerTheme& theme() const { return theme_; }
    const JsonRowHooks& hooks() const { return hooks_; }
    // New colours and icons (a theme switch): the rows are laid out and painted again.
    void setLook(DataExplorerTheme theme, JsonRowHooks hooks);

    // Whether row shows its real contents yet (and not the empty 20-pixel box).
    bool isRowBuilt(int row) const { return builtRows_.count(row) > 0; }
    // Scrolls so that row stands at the top, animated.
    void scrollRowToTop(int row);
    // Scrolls row to the top only when none of it is in view.
    void revealRow(int row);
    NodeViewModelState* hoveredNode() const { return hovered_; }
    // The width rows are laid out at: the viewport's, or wider so that the deepest shown row
    // keeps room for its text right of its indent; the list then scrolls sideways.
    int rowWidth() const;
    static constexpr int kTextRoom = 400;
    double toggleAngle(const NodeViewModelState* node);

signals:
    // The hover action of a row was clicked.
    void hoverActionTriggered(NodeViewModelState* node);
    // A secondary click anywhere on the list.
    void secondaryClicked(const QPoint& globalPos);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class JsonRowDelegate;
    void requestRowBuild(int row);
    void rowTimerFired(int row);
    bool rowOnScreen(int row) const;
    void dropRowsOffScreen();
    void noteDeepestShown();
    void setHovered(NodeViewModelState* node);
    void updateHoverAt(const QPoint& pos);
    JsonAttribute::Context context();

    DataExplorerStore* store_;
    DataExplorerTheme theme_;
    JsonRowHooks hooks_;
    JsonTreeListModel* model_;
    class JsonRowDelegate* delegate_;
    std::set<int> builtRows_;
    std::set<int> pendingRows_;
    int deepestShown_ = 0;
    NodeViewModelState* hovered_ = nullptr;
    QPoint pressPos_;
    bool pressed_ = false;
    QPointer<QPropertyAnimation> scrollAnimation_;

    struct Turn {
        double from = 0, to = 0;
        qint64 startMs = -1;
    };
    std::unordered_map<const NodeViewModelState*, Turn> turns_;
    QElapsedTimer clock_;
};

}  // namespace vardelo::json_explorer
