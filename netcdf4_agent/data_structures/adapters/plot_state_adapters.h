// Box-store adapters of the plot state records.
//
// Record adapters write one byte with the number of fields, then per field its index and
// the field as a typed value. Reading gathers every (index, value) pair first and builds the
// record from the indexes it knows, so fields of a later version are skipped. The type ids
// are part of the stored files and must not change.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/store/box_codec.h"

namespace netcdf4_agent {

namespace store {
class BoxStore;
}

// A 32-bit ARGB colour, stored on its own by ColorAdapter.
struct ArgbColor {
    std::uint32_t argb = 0;
    friend bool operator==(const ArgbColor&, const ArgbColor&) = default;
};

// A set of integers that keeps the order in which they were added.
class IntSet {
  public:
    IntSet() = default;
    IntSet(std::initializer_list<std::int64_t> values);

    bool contains(std::int64_t v) const;
    // Adds v unless present; true when it was added.
    bool insert(std::int64_t v);
    const std::vector<std::int64_t>& values() const { return values_; }
    std::size_t size() const { return values_.size(); }
    friend bool operator==(const IntSet&, const IntSet&) = default;

  private:
    std::vector<std::int64_t> values_;
};

namespace type_ids {
inline constexpr int axisSelectionType = 0;
inline constexpr int axisSelection = 1;
inline constexpr int dimInfo = 2;
inline constexpr int plotItem = 3;
inline constexpr int plotSettings = 10;
inline constexpr int limitSelection = 11;
inline constexpr int limitSelectionWithColorInfo = 12;
inline constexpr int axisLimitSelection = 13;
inline constexpr int plotState = 14;
inline constexpr int complexMappingMode = 20;
inline constexpr int complexMapping = 21;
inline constexpr int colorStop = 199;
inline constexpr int color = 200;
inline constexpr int setInt = 201;
}  // namespace type_ids

// One byte, the position; a byte other than 1 to 6 reads as xAxis.
class AxisSelectionTypeAdapter final : public store::TypedAdapter<AxisSelectionType> {
  public:
    int typeId() const override { return type_ids::axisSelectionType; }
    void write(store::BoxWriter& w, const AxisSelectionType& v) const override;
    AxisSelectionType read(store::BoxReader& r) const override;
};

class AxisSelectionAdapter final : public store::TypedAdapter<AxisSelection> {
  public:
    int typeId() const override { return type_ids::axisSelection; }
    void write(store::BoxWriter& w, const AxisSelection& v) const override;
    AxisSelection read(store::BoxReader& r) const override;
};

// dType is not stored and reads as double.
class DimInfoAdapter final : public store::TypedAdapter<DimInfo> {
  public:
    int typeId() const override { return type_ids::dimInfo; }
    void write(store::BoxWriter& w, const DimInfo& v) const override;
    DimInfo read(store::BoxReader& r) const override;
};

// joinPlotDatasetName is not stored; the free dimensions and their count are stored but
// recomputed on reading.
class PlotItemAdapter final : public store::TypedAdapter<PlotItem> {
  public:
    int typeId() const override { return type_ids::plotItem; }
    void write(store::BoxWriter& w, const PlotItem& v) const override;
    PlotItem read(store::BoxReader& r) const override;
};

// A missing or empty complex mapping reads as magnitude with angle 0.
class PlotSettingsAdapter final : public store::TypedAdapter<PlotSettings> {
  public:
    int typeId() const override { return type_ids::plotSettings; }
    void write(store::BoxWriter& w, const PlotSettings& v) const override;
    PlotSettings read(store::BoxReader& r) const override;
};

class LimitSelectionAdapter final : public store::TypedAdapter<LimitSelection> {
  public:
    int typeId() const override { return type_ids::limitSelection; }
    void write(store::BoxWriter& w, const LimitSelection& v) const override;
    LimitSelection read(store::BoxReader& r) const override;
};

class LimitSelectionWithColorInfoAdapter final
    : public store::TypedAdapter<LimitSelectionWithColorInfo> {
  public:
    int typeId() const override { return type_ids::limitSelectionWithColorInfo; }
    void write(store::BoxWriter& w, const LimitSelectionWithColorInfo& v) const override;
    LimitSelectionWithColorInfo read(store::BoxReader& r) const override;
};

class AxisLimitSelectionAdapter final : public store::TypedAdapter<AxisLimitSelection> {
  public:
    int typeId() const override { return type_ids::axisLimitSelection; }
    void write(store::BoxWriter& w, const AxisLimitSelection& v) const override;
    AxisLimitSelection read(store::BoxReader& r) const override;
};

class PlotStateAdapter final : public store::TypedAdapter<PlotState> {
  public:
    int typeId() const override { return type_ids::plotState; }
    void write(store::BoxWriter& w, const PlotState& v) const override;
    PlotState read(store::BoxReader& r) const override;
};

// One byte, the position; a byte other than 1 to 5 reads as real.
class ComplexMappingModeAdapter final : public store::TypedAdapter<ComplexMappingMode> {
  public:
    int typeId() const override { return type_ids::complexMappingMode; }
    void write(store::BoxWriter& w, const ComplexMappingMode& v) const override;
    ComplexMappingMode read(store::BoxReader& r) const override;
};

class ComplexMappingAdapter final : public store::TypedAdapter<ComplexMapping> {
  public:
    int typeId() const override { return type_ids::complexMapping; }
    void write(store::BoxWriter& w, const ComplexMapping& v) const override;
    ComplexMapping read(store::BoxReader& r) const override;
};

// A colour stop: the position as an 8-byte double, then the colour as ColorAdapter writes it.
class ColorAdapter2 final : public store::TypedAdapter<ColorStop> {
  public:
    int typeId() const override { return type_ids::colorStop; }
    void write(store::BoxWriter& w, const ColorStop& v) const override;
    ColorStop read(store::BoxReader& r) const override;
};

// Four bytes, least significant first: blue, green, red, alpha.
class ColorAdapter final : public store::TypedAdapter<ArgbColor> {
  public:
    int typeId() const override { return type_ids::color; }
    void write(store::BoxWriter& w, const ArgbColor& v) const override;
    ArgbColor read(store::BoxReader& r) const override;
};

// A 4-byte count, then each integer as an 8-byte double, in the set's order.
class SetIntAdapter final : public store::TypedAdapter<IntSet> {
  public:
    int typeId() const override { return type_ids::setInt; }
    void write(store::BoxWriter& w, const IntSet& v) const override;
    IntSet read(store::BoxReader& r) const override;
};

// The fourteen adapters in the order they are registered.
std::vector<std::shared_ptr<const store::TypeAdapter>> plotStateAdapters();
void registerPlotStateAdapters(store::BoxStore& boxStore);

}  // namespace netcdf4_agent
