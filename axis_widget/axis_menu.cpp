/*
 * Builds the menu that gives each axis of a plot its role: a title over a scrolling list, with one
 * row of role buttons, name and slider or divider for each item. Clicks and slider moves travel
 * through two callbacks to a shared AxisMenuItems, which works on the PlotState. New state comes
 * back through AxisMenu::updateInPlace(), which compares a layout key and hands fresh data down to
 * the rows and their sliders. If the key differs it returns false and changes nothing, and the
 * menu has to be built again to show that state.
 */
#include "axis_widget/axis_menu.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "axis_widget/elements/mdi_glyphs.h"
#include "axis_widget/elements/range_slider.h"
#include "ui_common/icons.h"
#include "ui_common/plain_text.h"

namespace vardelo::axis {

namespace {

// Material palette shades.
const QColor kPurple400(0xAB, 0x47, 0xBC);
const QColor kPurple700(0x7B, 0x1F, 0xA2);
const QColor kGrey50(0xFA, 0xFA, 0xFA);
const QColor kGrey300(0xE0, 0xE0, 0xE0);
const QColor kGrey500(0x9E, 0x9E, 0x9E);
const QColor kGrey800(0x42, 0x42, 0x42);

// Names come from files: a 160 px menu never shows more than this of one, and laying out a
// longer one in a wrapping label costs seconds.
constexpr qsizetype kMaxShownName = 1000;

// Cut, and with a right-to-left override or an invisible character shown as its code, as
// the plot's own labels show the name.
QString shownName(const QString& text) {
    return ui::shownText(text, static_cast<int>(kMaxShownName));
}

QLabel* selectableText(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(shownName(text), parent);
    // Without this, QLabel guesses the format, and a name such as `<b>T</b>` from a file would be
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    return label;
}

// A horizontal line inside a box of fixed height, so that the space around the line is part of the
// widget.
QWidget* divider(int height, double thickness, int indentLeft, int indentRight, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setFixedHeight(height);
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(indentLeft, 0, indentRight, 0);
    auto* line = new QFrame(box);
    // A widget cannot be thinner than one pixel, so a thickness of 0.5 is rounded up to 1 and the
    // line below gets alpha 60 instead of 100 to look thinner.
    line->setFixedHeight(std::max(1, int(std::ceil(thickness))));
    line->setStyleSheet(QString("background-color: rgba(0,0,0,%1);").arg(thickness < 1 ? 60 : 100));
    layout->addWidget(line);
    return box;
}

// A pixelSize of 0 keeps the size the style's own font has; the menu title passes 16.
QFont styleFont(const plot::TextStyle& style, int pixelSize = 0) {
    QFont f = style.font;
    if (pixelSize > 0) f.setPixelSize(pixelSize);
    return f;
}

}  // namespace

// The order of the tests matters. Disabled comes first, so a disabled button looks the same
// whether or not it is selected and whatever the theme; selected comes before the plain dark and
// light cases.
AxisButtonColors axisButtonColors(bool selected, bool enabled, bool dark) {
    if (!enabled) return {kGrey300, kGrey500, kGrey500};
    if (selected) return {kPurple400, dark ? kPurple400 : kPurple700, Qt::white};
    if (dark) return {kGrey800, kGrey500, kGrey50};
    return {Qt::white, kGrey500, kGrey800};
}

// A result of 0 means the role has no code point here. Slice and average are such roles and get
// their icon by name from axisRoleIconName().
char32_t axisRoleCodePoint(AxisSelectionType role) {
    switch (role) {
        case AxisSelectionType::xAxis: return 0xF0B05;
        case AxisSelectionType::yAxis: return 0xF0B06;
        case AxisSelectionType::include: return 0xF0AF6;
        case AxisSelectionType::show: return 0xF0B00;
        default: return 0;
    }
}

// Covers the same four roles as axisRoleCodePoint(). AxisSelectionButton asks for this name only
// when the code point is not 0, so it does not reach the default; a role added to one switch needs
// a case in the other.
QString axisRoleFallbackIconName(AxisSelectionType role) {
    switch (role) {
        case AxisSelectionType::xAxis: return "east";
        case AxisSelectionType::yAxis: return "north";
        case AxisSelectionType::include: return "select_all";
        case AxisSelectionType::show: return "visibility";
        default: return axisRoleIconName(role);
    }
}

// The counterpart of axisRoleCodePoint(): roles with a code point give an empty name here, and a
// role known to neither function gives "question_mark".
QString axisRoleIconName(AxisSelectionType role) {
    switch (role) {
        case AxisSelectionType::slice: return "linear_scale";
        case AxisSelectionType::average: return "functions";
        default: return axisRoleCodePoint(role) ? QString() : QString("question_mark");
    }
}

// `current_` is fixed when the button is built. A changed role changes the layout key, so
// updateInPlace() refuses and the buttons are not left showing an old role.
AxisSelectionButton::AxisSelectionButton(RoleCallback onRole, AxisSelectionType role, const AxisWidgetDataItem& item,
                                         bool enabled, bool dark, QWidget* parent)
    : QToolButton(parent), role_(role), current_(item.axisSelection.type == role) {
    colors_ = axisButtonColors(current_, enabled, dark);
    setFixedSize(32, 32);
    setIconSize({14, 14});
    setEnabled(enabled);
    const char32_t code = axisRoleCodePoint(role);
    setIcon(code ? mdiIconOr(code, axisRoleFallbackIconName(role), colors_.icon, 14)
                 : ui::materialIcon(axisRoleIconName(role), colors_.icon, 14));
    setStyleSheet(QString("QToolButton { background-color: %1; border: 1px solid %2; border-radius: 3px; padding: 0px; }")
                      .arg(colors_.fill.name(), colors_.outline.name()));
    // Copied out because `item` belongs to data that is local to the AxisMenu constructor and is
    // gone by the time of a click.
    const std::int64_t position = item.index;
    connect(this, &QToolButton::clicked, this, [onRole, role, position, current = current_] {
        if (current) return;  // the role it already has
        onRole(position, role);
    });
}

AxisDropDown::AxisDropDown(RoleCallback onRole, const AxisWidgetData& data, const AxisWidgetDataItem& item, bool dark,
                           QWidget* parent)
    : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 0, 8, 0);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    const auto roles = roleButtons(data.selectionMode);
    for (std::size_t k = 0; k < roles.size(); ++k) {
        auto* button =
            new AxisSelectionButton(onRole, roles[k], item, roleButtonEnabled(data, item, roles[k]), dark, this);
        // Fills two rows column by column: button 0 goes to row 0, column 0, button 1 to row 1,
        // column 0, and button 3 to row 1, column 1.
        grid->addWidget(button, int(k % 2), int(k / 2));
        buttons_.push_back(button);
    }
}

// Slider over the indices of one axis, not over its values. AxisMenuItem creates it only for an
// item with at least two values. The range is set here and nowhere else, so a different number of
// values needs a new slider.
SliceSlider::SliceSlider(const SliceSliderData& data, LimitsCallback onLimits, const plot::PlotTheme& theme,
                         QWidget* parent)
    : QWidget(parent), data_(data) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    label_ = new QLabel(shownName(QString::fromStdString(data.label())), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(styleFont(theme.labelSmall));
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label_->setContentsMargins(0, 0, 12, 0);
    column->addWidget(label_);
    slider_ = new QSlider(Qt::Horizontal, this);
    // Indices are zero-based: five values give the range 0 to 4.
    slider_->setRange(0, int(data.nVal() - 1));
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    // Set before valueChanged is connected, so showing the initial selection does not report a
    // change.
    slider_->setValue(int(data.selectedValue()));
    vardelo::ui::setPlainToolTip(slider_, QString::fromStdString(data.label()));
    slider_->setStyleSheet(
        "QSlider::groove:horizontal { height: 1px; background: #9E9E9E; margin: 0 10px; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -6px 0; border-radius: 6px;"
        " background: #6750A4; }");
    column->addWidget(slider_);
    // Reads `data_` and not the constructor's `data`, so that labels and the comparison below use
    // what update() stored last.
    connect(slider_, &QSlider::valueChanged, this, [this, onLimits](int v) {
        const auto k = std::int64_t(v);
        label_->setText(shownName(QString::fromStdString(data_.labelAt(k))));
        vardelo::ui::setPlainToolTip(slider_, label_->text());
        // A slice has a single index, which goes in the first limit with 0 in the second. Nothing
        // is sent when the slider lands on the index `data_` already holds.
        if (k != data_.selectedValue()) onLimits(data_.item().index, AxisSelectionType::slice, k, 0);
    });
}

QString SliceSlider::labelText() const { return label_->text(); }

void SliceSlider::update(const SliceSliderData& data) {
    data_ = data;
    // While the user holds the handle its position wins; moving it to the stored selection would
    // pull it from under the pointer.
    if (!slider_->isSliderDown()) {
        // Keeps this move from running the valueChanged handler, which is for changes that start
        // at the slider. The handler's label and tooltip work is therefore repeated below.
        const QSignalBlocker quiet(slider_);
        slider_->setValue(int(data_.selectedValue()));
    }
    // Taken from the slider, not from the stored selection. If the data says 3 while the handle is
    // being dragged at 5, the label shows value 5.
    label_->setText(shownName(QString::fromStdString(data_.labelAt(slider_->value()))));
    vardelo::ui::setPlainToolTip(slider_, label_->text());
}

// The two-handled counterpart of SliceSlider: it selects a first and a last index, with a label
// for each end above the slider.
AverageSlider::AverageSlider(const AverageSliderData& data, LimitsCallback onLimits, const plot::PlotTheme& theme,
                             QWidget* parent)
    : QWidget(parent), data_(data) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* labels = new QHBoxLayout;
    labels->setContentsMargins(12, 0, 12, 0);
    min_ = new QLabel(shownName(QString::fromStdString(data.labelMin())), this);
    max_ = new QLabel(shownName(QString::fromStdString(data.labelMax())), this);
    for (QLabel* l : {min_, max_}) {
        l->setTextFormat(Qt::PlainText);
        l->setFont(styleFont(theme.labelSmall));
    }
    labels->addWidget(min_);
    labels->addStretch(1);
    labels->addWidget(max_);
    column->addLayout(labels);
    const auto [start, end] = data.selectedValues();
    slider_ = new RangeSlider(int(data.nVal() - 1), {int(start), int(end)}, this);
    column->addWidget(slider_);
    // Both ends are sent on each change the slider reports, even if only one handle moved. There
    // is no comparison with the stored selection as in SliceSlider.
    slider_->setOnChanged([this, onLimits](std::pair<int, int> v) {
        min_->setText(shownName(QString::fromStdString(data_.labelAt(v.first))));
        max_->setText(shownName(QString::fromStdString(data_.labelAt(v.second))));
        onLimits(data_.item().index, AxisSelectionType::average, v.first, v.second);
    });
}

QString AverageSlider::minText() const { return min_->text(); }
QString AverageSlider::maxText() const { return max_->text(); }

void AverageSlider::update(const AverageSliderData& data) {
    data_ = data;
    // As in SliceSlider::update(), a drag in progress keeps its handles where they are.
    if (!slider_->isDragging()) {
        const auto [start, end] = data_.selectedValues();
        slider_->setValues({int(start), int(end)});
    }
    // Read back from the slider so that the two labels match the handles during a drag as well.
    min_->setText(shownName(QString::fromStdString(data_.labelAt(slider_->values().first))));
    max_->setText(shownName(QString::fromStdString(data_.labelAt(slider_->values().second))));
}

AxisMenuItem::AxisMenuItem(const AxisWidgetDataItem& item, const AxisWidgetData& data, RoleCallback onRole,
                           LimitsCallback onLimits, const plot::PlotTheme& theme, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    dropDown_ = new AxisDropDown(onRole, data, item, theme.isDark, this);
    row->addWidget(dropDown_);
    label_ = selectableText(QString::fromStdString(item.label), styleFont(theme.labelMedium), this);
    label_->setWordWrap(true);
    row->addWidget(label_, 1);
    column->addLayout(row);
    // With fewer than two values there is nothing to choose: one value would give a slider from 0
    // to 0. Such a row gets the divider even if its role is slice or average.
    const bool enoughValues = item.values.size() >= 2;
    if (enoughValues && item.axisSelection.type == AxisSelectionType::slice) {
        slice_ = new SliceSlider(SliceSliderData(item), onLimits, theme, this);
        column->addWidget(slice_);
    } else if (enoughValues && item.axisSelection.type == AxisSelectionType::average) {
        average_ = new AverageSlider(AverageSliderData(item), onLimits, theme, this);
        column->addWidget(average_);
    } else {
        divider_ = divider(20, 0.5, 10, 10, this);
        column->addWidget(divider_);
    }
}

// Refreshes the name and the slider only. Buttons, slider kind and slider range stay as built, so
// the caller must first have checked that the layout key is unchanged.
void AxisMenuItem::update(const AxisWidgetDataItem& item) {
    const QString label = shownName(QString::fromStdString(item.label));
    // The label holds the cut and escaped form, so the new name is compared in that form too.
    // Skipping an equal text avoids laying out the wrapped label again.
    if (label_->text() != label) label_->setText(label);
    if (slice_) slice_->update(SliceSliderData(item));
    if (average_) average_->update(AverageSliderData(item));
}

// Lists what decides which widgets exist: the selection mode, then three numbers for each item. An
// item of type t with 5 values and no categories adds t, 5, -1. Two items make seven entries, so a
// different number of items changes the key as well.
std::vector<std::int64_t> axisMenuLayoutKey(const AxisWidgetData& data) {
    std::vector<std::int64_t> key{std::int64_t(data.selectionMode)};
    for (const auto& item : data.items) {
        key.push_back(std::int64_t(item.axisSelection.type));
        key.push_back(std::int64_t(item.values.size()));
        // -1 tells an item without categories from one whose category list is empty, which gives
        // 0.
        key.push_back(item.categories ? std::int64_t(item.categories->size()) : -1);
    }
    return key;
}

AxisMenu::AxisMenu(PlotState& state, const std::vector<netcdf4_agent::AxisValues>& axisValues,
                   std::function<void()> onChanged, const plot::PlotTheme& theme, QWidget* parent)
    : QWidget(parent), callbacks_(std::make_shared<AxisMenuItems>(state, std::move(onChanged))) {
    const AxisWidgetData data = netcdf4_agent::returnAxisWidgetData(state, axisValues);
    // Taken from the same data the rows are built from, so the key describes exactly the widgets
    // created below.
    layoutKey_ = axisMenuLayoutKey(data);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    title_ = selectableText(QString::fromStdString(data.graphName), styleFont(theme.labelLarge, 16), this);
    title_->setContentsMargins(8, 8, 8, 8);
    outer->addWidget(title_);
    outer->addWidget(divider(10, 1, 0, 10, this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the view, so long names wrap inside it; with the horizontal
    // scroll bar off, there would be no other way to reach their ends.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("background: transparent;");
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // The buttons and sliders keep copies of these callbacks, so they hold the AxisMenuItems
    // weakly and a call after it is gone does nothing. During a call lock() keeps it alive, even
    // if the change leads to the menu being destroyed.
    std::weak_ptr<AxisMenuItems> weak = callbacks_;
    RoleCallback onRole = [weak](std::int64_t i, AxisSelectionType t) {
        if (auto items = weak.lock()) items->updateAxisSelection(i, t);
    };
    LimitsCallback onLimits = [weak](std::int64_t i, AxisSelectionType t, std::int64_t a, std::int64_t b) {
        if (auto items = weak.lock()) items->updateAxisLimits(i, t, a, b);
    };
    for (const auto& item : data.items) {
        auto* row = new AxisMenuItem(item, data, onRole, onLimits, theme, list);
        rows->addWidget(row);
        // Rows are stored in the order of data.items, which updateInPlace() relies on to match
        // them by position.
        rows_.push_back(row);
    }
    // Takes up the spare height, so a few rows stay together at the top instead of spreading out.
    rows->addStretch(1);
    // The list was made without a parent; the scroll area owns it from here on.
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);
}

QString AxisMenu::title() const { return title_->text(); }

// Tries to show new state without replacing widgets, which lets a slider drag continue. False
// means the layout differs and the caller needs a new menu.
bool AxisMenu::updateInPlace(const PlotState& state, const std::vector<netcdf4_agent::AxisValues>& axisValues) {
    const AxisWidgetData data = netcdf4_agent::returnAxisWidgetData(state, axisValues);
    // Compared before anything is written, so a refused update leaves the menu as it was.
    if (axisMenuLayoutKey(data) != layoutKey_) return false;
    const QString title = shownName(QString::fromStdString(data.graphName));
    if (title_->text() != title) title_->setText(title);
    // Equal keys have equal lengths, so there are as many items as rows and the index stays in
    // range for both.
    for (std::size_t k = 0; k < rows_.size(); ++k) rows_[k]->update(data.items[k]);
    return true;
}

}  // namespace vardelo::axis
