// The axis menu that the plot panel slides in: the plot's name and one row per free
// dimension with its four role buttons, its label and a slice or range slider. Rebuilt from
// the plot state on every build of the panel; it holds nothing of its own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QToolButton>
#include <QWidget>

#include "axis_widget/axis_menu_model.h"
#include "plot_lib/utility/plot_theme.h"

class QSlider;
class QLabel;

namespace vardelo::axis {

class RangeSlider;

using RoleCallback = std::function<void(std::int64_t, AxisSelectionType)>;
using LimitsCallback = std::function<void(std::int64_t, AxisSelectionType, std::int64_t, std::int64_t)>;

struct AxisButtonColors {
    QColor fill;
    QColor outline;
    QColor icon;
};
AxisButtonColors axisButtonColors(bool selected, bool enabled, bool dark);
// The code point of the role's icon in the Material Design Icons font, or 0 for the roles
// drawn from Material Icons (axisRoleIconName).
char32_t axisRoleCodePoint(AxisSelectionType role);
QString axisRoleIconName(AxisSelectionType role);
// The Material Icons stand-in for a role drawn by code point, where the font lacks it.
QString axisRoleFallbackIconName(AxisSelectionType role);

class AxisSelectionButton : public QToolButton {
  public:
    AxisSelectionButton(RoleCallback onRole, AxisSelectionType role, const AxisWidgetDataItem& item, bool enabled,
                        bool dark, QWidget* parent = nullptr);
    AxisSelectionType role() const { return role_; }
    bool isCurrentRole() const { return current_; }
    const AxisButtonColors& colors() const { return colors_; }

  private:
    AxisSelectionType role_;
    bool current_;
    AxisButtonColors colors_;
};

class AxisDropDown : public QWidget {
  public:
    AxisDropDown(RoleCallback onRole, const AxisWidgetData& data, const AxisWidgetDataItem& item, bool dark,
                 QWidget* parent = nullptr);
    // In the order of roleButtons.
    const std::vector<AxisSelectionButton*>& buttons() const { return buttons_; }

  private:
    std::vector<AxisSelectionButton*> buttons_;
};

class SliceSlider : public QWidget {
  public:
    SliceSlider(const SliceSliderData& data, LimitsCallback onLimits, const plot::PlotTheme& theme,
                QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }
    QString labelText() const;
    // New data with the same number of stops; a thumb under the mouse is left where it is.
    void update(const SliceSliderData& data);

  private:
    SliceSliderData data_;
    QSlider* slider_;
    QLabel* label_;
};

class AverageSlider : public QWidget {
  public:
    AverageSlider(const AverageSliderData& data, LimitsCallback onLimits, const plot::PlotTheme& theme,
                  QWidget* parent = nullptr);
    RangeSlider* slider() const { return slider_; }
    QString minText() const;
    QString maxText() const;
    // As SliceSlider::update.
    void update(const AverageSliderData& data);

  private:
    AverageSliderData data_;
    RangeSlider* slider_;
    QLabel* min_;
    QLabel* max_;
};

class AxisMenuItem : public QWidget {
  public:
    AxisMenuItem(const AxisWidgetDataItem& item, const AxisWidgetData& data, RoleCallback onRole,
                 LimitsCallback onLimits, const plot::PlotTheme& theme, QWidget* parent = nullptr);
    AxisDropDown* dropDown() const { return dropDown_; }
    SliceSlider* sliceSlider() const { return slice_; }
    AverageSlider* averageSlider() const { return average_; }
    bool showsDivider() const { return divider_ != nullptr; }
    // The row's texts and slider positions from new data of the same layout.
    void update(const AxisWidgetDataItem& item);

  private:
    AxisDropDown* dropDown_;
    QLabel* label_;
    SliceSlider* slice_ = nullptr;
    AverageSlider* average_ = nullptr;
    QWidget* divider_ = nullptr;
};

// What decides the menu's widgets: the selection mode, and per row its role, its number of
// values and whether they are categories. Equal keys can be shown by updating in place.
std::vector<std::int64_t> axisMenuLayoutKey(const AxisWidgetData& data);

class AxisMenu : public QWidget {
  public:
    AxisMenu(PlotState& state, const std::vector<netcdf4_agent::AxisValues>& axisValues,
             std::function<void()> onChanged, const plot::PlotTheme& theme, QWidget* parent = nullptr);
    const std::vector<AxisMenuItem*>& items() const { return rows_; }
    QString title() const;
    // Shows the state and values in the widgets there are, so that a slider being dragged
    // keeps the mouse; false (nothing changed) when they need other widgets.
    bool updateInPlace(const PlotState& state, const std::vector<netcdf4_agent::AxisValues>& axisValues);

  private:
    std::shared_ptr<AxisMenuItems> callbacks_;
    QLabel* title_;
    std::vector<AxisMenuItem*> rows_;
    std::vector<std::int64_t> layoutKey_;
};

}  // namespace vardelo::axis
