#pragma once

// A table for rows of any record type: a fixed header with flex column widths and sort
// arrows, shaded odd rows, a tap and a right tap per row, and paging hooks while the user
// scrolls. It never sorts or loads rows itself: the owner keeps them and hands them back.
// Rows are painted by a delegate, so only the visible ones cost anything.

#include <QAbstractTableModel>
#include <QPoint>
#include <QRect>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPainter;
class QStackedLayout;
class QTableView;

namespace vardelo {

enum class ColumnAlignment { left, center, right };

// The table's rules, without widgets.
namespace table_rules {

inline constexpr double kScrollThreshold = 200;

// The direction a click on column `column` asks for: none for a column that does not sort;
// the current column flips, another one starts ascending.
std::optional<bool> sortDirectionFor(int column, bool sortable, int sortColumnIndex,
                                     bool sortAscending);

// Pixel widths of the columns in `total` pixels, by their flex shares; the rest of the
// rounding goes to the last column so the widths fill the row.
std::vector<int> flexWidths(const std::vector<int>& flex, int total);
// The same with a least width per column: a column whose share falls short takes its least
// width and the others share the rest by flex. When the least widths do not fit in
// `total`, the widest columns are cut to one common width and the others keep theirs.
std::vector<int> flexWidths(const std::vector<int>& flex, const std::vector<int>& least, int total);
// The same, where the columns marked `first` keep their least width before the others are
// cut (when even those do not fit, all are cut alike).
std::vector<int> flexWidths(const std::vector<int>& flex, const std::vector<int>& least,
                            const std::vector<bool>& first, int total);

// One column as the widths by content see it; every width includes the cell padding.
struct ColumnNeed {
    int flex = 1;
    int title = 0;        // the whole title
    int content = 0;      // the widest cell; 0: no cell holds anything
    int leastContent = 0; // the content width the column is never measured below
    // On a narrow row the column keeps the width of its title and least content.
    bool keepsLeastWidth = false;
    int titleLeast = 0;  // the title's first letters, the least that says what it is
};
// Widths by what the columns hold, in this order while the row has room: every cell's text
// whole with at least the title's first letters (a column that holds nothing asks only for
// those, or `emptyLeast` without them); then every title whole, the titles cut to one common
// width until they are; then the rest to the columns with text, by flex. Short of room for
// all texts, the shortest are whole first (a status, a date, a count); what is left is shared
// by one common width between their titles and the longest texts, which are cut, none below
// its title's first letters (the one that keeps its least width not below that); with no
// room even for that, flexWidths.
std::vector<int> contentWidths(const std::vector<ColumnNeed>& columns, int total, int emptyLeast);

inline bool isShadedRow(int row) {
    return row % 2 == 1;
}

// The scroll hooks: near the end every change inside the band asks for more; near the top
// reports only the moment the offset comes back under the threshold.
class ScrollHooks {
  public:
    struct Outcome {
        bool loadMore = false;
        bool nearTop = false;
    };
    Outcome onScroll(double offset, double maxExtent, bool hasLoadMore,
                     double threshold = kScrollThreshold);
    bool nearTop() const { return nearTop_; }

  private:
    bool nearTop_ = true;
};

}  // namespace table_rules

// The font of the cells of a table whose own font is base.
QFont tableCellFont(const QFont& base);

// One column as the untyped part of the table sees it.
struct ColumnLayout {
    QString title;
    int flex = 1;
    bool sortable = false;
    ColumnAlignment alignment = ColumnAlignment::left;
    // The widest content of the column's cells, without the padding; the column is given at
    // least this and its title's width where the table has room.
    int minContentWidth = 0;
    // On a narrow table the column keeps its least width before the others are cut.
    bool keepsLeastWidth = false;
};

// Rows of the body: the data rows and, while loading more, one trailing loading row.
class DataTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Role { ShadedRole = Qt::UserRole + 1, LoadingRowRole };
    using TextOf = std::function<QString(int row, int column)>;

    explicit DataTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void setColumnCount(int count);
    void setTextOf(TextOf textOf) { textOf_ = std::move(textOf); }
    // Keeps the rows in place where it can (the scroll position stays): grows or shrinks at
    // the end, then repaints the rest.
    void setRows(int dataRows, bool loadingRow);
    int dataRows() const { return dataRows_; }
    bool hasLoadingRow() const { return loadingRow_; }

  private:
    TextOf textOf_;
    int columns_ = 0;
    int dataRows_ = 0;
    bool loadingRow_ = false;
};

class DataTableView;

// Paints a cell: shading, divider, then the column's painter or its text.
class DataTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    DataTableDelegate(DataTableView& table, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A cut cell shows its whole text as a plain tooltip.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    DataTableView& table_;
};

// The header row: painted cells; only sortable ones react to a click.
class DataTableHeader : public QWidget {
    Q_OBJECT
  public:
    explicit DataTableHeader(DataTableView& table, QWidget* parent = nullptr);
    // The column under x, or -1.
    int columnAt(int x) const;
    QRect cellRect(int column) const;
    // The title as painted in its cell, cut with "…" when the column is too narrow.
    QString shownTitle(int column) const;
    // How a title is painted: its side padding, whether its sort arrow shows, its text.
    struct TitleLayout {
        int pad = 12;
        bool arrow = false;
        QString text;
    };
    TitleLayout titleLayout(int column) const;

  signals:
    void columnClicked(int column);

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    DataTableView& table_;
    int pressed_ = -1;
};

// The untyped table: columns, counts and the hooks; CustomDataTable adds the row type.
class DataTableView : public QWidget {
    Q_OBJECT
  public:
    explicit DataTableView(QWidget* parent = nullptr);
    ~DataTableView() override;

    const std::vector<ColumnLayout>& columnLayouts() const { return layouts_; }
    int sortColumnIndex() const { return sortColumnIndex_; }
    bool sortAscending() const { return sortAscending_; }
    int rowHeight() const { return rowHeight_; }
    double scrollThreshold() const { return scrollThreshold_; }
    bool isLoadingMore() const { return model_->hasLoadingRow(); }
    std::vector<int> columnWidths() const;
    // The width a column needs for its title and its widest content, padding included.
    int leastColumnWidth(int column) const;
    // The most rows measured for the widths by content: the first ones, as loaded.
    static constexpr int kMeasuredRows = 300;
    // Whether a data cell's content is wider than its column leaves it.
    bool cellIsCut(int row, int column) const;
    // The cell's text as the model gives it.
    QString textOfCell(int row, int column) const { return cellText(row, column); }
    // The width a text cell's text takes in the table's cell font.
    int textWidth(const QString& text) const;

    QTableView* body() const { return body_; }
    DataTableHeader* header() const { return header_; }
    DataTableModel* model() const { return model_; }
    // "No data available".
    QLabel* emptyText() const { return empty_; }
    bool showsEmptyText() const;

    // Hook of a column's own cell painter; false: the text cell is painted.
    virtual bool paintCell(QPainter& painter, const QRect& rect, int row, int column) const;
    // The width a cell's content takes, without padding: the text's unless the column says.
    virtual int cellContentWidth(int row, int column) const;
    // Called by the header with the column's index.
    void handleSort(int column);

  protected:
    // Whether the columns changed.
    bool setColumnLayouts(std::vector<ColumnLayout> layouts, int rowHeight, double scrollThreshold);
    // Widths by content on or off; `remeasure`: the rows or columns changed since the last
    // measure.
    void setWidthsByContent(bool on, bool remeasure);
    void setSortState(int column, bool ascending);
    void setRowCounts(int dataRows, bool loadingMore);
    void setHasLoadMore(bool has) { hasLoadMore_ = has; }

    virtual QString cellText(int row, int column) const = 0;
    virtual void rowTapped(int row) = 0;
    virtual void rowSecondaryTapped(int row, const QPoint& globalPos) = 0;
    virtual void sortRequested(int column, bool ascending) = 0;
    virtual void loadMoreRequested() = 0;
    virtual void nearTopReached() = 0;

    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void onScroll();
    void layoutColumns();
    void measureContent();

    // Set while the rows change: a scroll change then reports to the owner afterwards, never
    // from inside the row update.
    bool updatingRows_ = false;
    std::vector<ColumnLayout> layouts_;
    int sortColumnIndex_ = -1;
    bool sortAscending_ = true;
    int rowHeight_ = 52;
    double scrollThreshold_ = table_rules::kScrollThreshold;
    bool hasLoadMore_ = false;
    bool widthsByContent_ = false;
    // The widest content of each column's measured rows, without padding.
    std::vector<int> contentWidths_;
    table_rules::ScrollHooks hooks_;
    DataTableModel* model_;
    DataTableHeader* header_;
    QTableView* body_;
    QLabel* empty_;
    QStackedLayout* stack_;
    QTimer spinner_;
};

// One column of a CustomDataTable.
template <class Row, class SortKey>
struct TableColumnConfig {
    QString title;
    std::function<QString(const Row&)> valueGetter;
    int flex = 1;
    bool sortable = false;
    std::optional<SortKey> sortKey;
    ColumnAlignment alignment = ColumnAlignment::left;
    // Paints the cell in place of the text; the rectangle is the cell without its padding.
    std::function<void(QPainter&, const QRect&, const Row&)> cellBuilder;
    // The width a painted cell needs; without it a painted cell counts as never cut.
    std::function<int(const Row&)> contentWidth;
    int minContentWidth = 0;
    bool keepsLeastWidth = false;
};

// The table over rows of type Row, sorted by keys of type SortKey. The owner calls
// setInputs on every change with the whole state; the row copy is remade only when the row
// list is another object than before.
template <class Row, class SortKey>
class CustomDataTable : public DataTableView {
  public:
    using Rows = std::shared_ptr<const std::vector<Row>>;
    struct Inputs {
        std::vector<TableColumnConfig<Row, SortKey>> columns;
        Rows data;
        int rowHeight = 52;
        std::function<void(const Row&)> onRowTap;
        std::function<void(QWidget* context, const Row&, const QPoint& globalPos)>
            onRowSecondaryTap;
        std::function<void(int column, std::optional<SortKey> key, bool ascending)> onSort;
        int sortColumnIndex = -1;
        bool sortAscending = true;
        std::function<void()> onLoadMore;  // empty: no further rows
        std::function<void()> onScrollNearTop;
        bool isLoadingMore = false;
        double scrollThreshold = table_rules::kScrollThreshold;
        // The columns share the width by what their cells hold (table_rules::contentWidths)
        // instead of by flex alone.
        bool widthsByContent = false;
    };

    explicit CustomDataTable(QWidget* parent = nullptr) : DataTableView(parent) {}

    void setInputs(Inputs inputs) {
        const bool newRows = !inputs_.data || inputs_.data != inputs.data;
        inputs_ = std::move(inputs);
        if (newRows) displayData_ = inputs_.data ? *inputs_.data : std::vector<Row>{};
        std::vector<ColumnLayout> layouts;
        for (const auto& c : inputs_.columns)
            layouts.push_back({c.title, c.flex, c.sortable, c.alignment, c.minContentWidth, c.keepsLeastWidth});
        const bool newColumns =
            setColumnLayouts(std::move(layouts), inputs_.rowHeight, inputs_.scrollThreshold);
        setSortState(inputs_.sortColumnIndex, inputs_.sortAscending);
        setHasLoadMore(static_cast<bool>(inputs_.onLoadMore));
        setRowCounts(static_cast<int>(displayData_.size()), inputs_.isLoadingMore);
        setWidthsByContent(inputs_.widthsByContent, newRows || newColumns);
    }
    const Inputs& inputs() const { return inputs_; }
    const std::vector<Row>& displayData() const { return displayData_; }

    bool paintCell(QPainter& painter, const QRect& rect, int row, int column) const override {
        const auto& c = inputs_.columns.at(static_cast<std::size_t>(column));
        if (!c.cellBuilder) return false;
        c.cellBuilder(painter, rect, displayData_.at(static_cast<std::size_t>(row)));
        return true;
    }

    int cellContentWidth(int row, int column) const override {
        if (row < 0 || row >= static_cast<int>(displayData_.size()) || column < 0 ||
            column >= static_cast<int>(inputs_.columns.size()))
            return 0;
        const auto& c = inputs_.columns.at(static_cast<std::size_t>(column));
        if (!c.cellBuilder) return DataTableView::cellContentWidth(row, column);
        return c.contentWidth ? c.contentWidth(displayData_.at(static_cast<std::size_t>(row))) : 0;
    }

  protected:
    QString cellText(int row, int column) const override {
        // The rows are swapped before the model tells its views: a row that is going away
        // reads as empty meanwhile.
        if (row < 0 || row >= static_cast<int>(displayData_.size()) || column < 0 ||
            column >= static_cast<int>(inputs_.columns.size()))
            return {};
        const auto& c = inputs_.columns.at(static_cast<std::size_t>(column));
        return c.valueGetter ? c.valueGetter(displayData_.at(static_cast<std::size_t>(row)))
                             : QString();
    }
    void rowTapped(int row) override {
        // A copy: the owner may hand over new rows from inside the call.
        const Row tapped = displayData_.at(static_cast<std::size_t>(row));
        if (inputs_.onRowTap) inputs_.onRowTap(tapped);
    }
    void rowSecondaryTapped(int row, const QPoint& globalPos) override {
        const Row tapped = displayData_.at(static_cast<std::size_t>(row));
        if (inputs_.onRowSecondaryTap) inputs_.onRowSecondaryTap(this, tapped, globalPos);
    }
    void sortRequested(int column, bool ascending) override {
        const auto key = inputs_.columns.at(static_cast<std::size_t>(column)).sortKey;
        if (inputs_.onSort) inputs_.onSort(column, key, ascending);
    }
    void loadMoreRequested() override {
        if (inputs_.onLoadMore) inputs_.onLoadMore();
    }
    void nearTopReached() override {
        if (inputs_.onScrollNearTop) inputs_.onScrollNearTop();
    }

  private:
    Inputs inputs_;
    std::vector<Row> displayData_;
};

}  // namespace vardelo
