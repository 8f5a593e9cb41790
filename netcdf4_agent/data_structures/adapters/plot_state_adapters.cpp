/*
 * Converts plot states and the values nested in them to and from the binary form of the box store.
 * Structured types go out as records of numbered fields, and their read side fetches each value by
 * the same number, so a field's number and kind must agree between write and read. Enumerations,
 * colours and integer sets have no record around them, so there the order of the bytes alone
 * carries the meaning. Writing a PlotState descends through its items, settings and limits with
 * writeObject, and reading rebuilds them from the inside out. The adapters take effect for a store
 * once registerPlotStateAdapters has handed them to it.
 */
#include "netcdf4_agent/data_structures/adapters/plot_state_adapters.h"

#include <algorithm>

#include "netcdf4_agent/store/box_store.h"

namespace netcdf4_agent {

using store::BoxReader;
using store::BoxValue;
using store::BoxWriter;
using store::RecordFields;
using store::RecordWriter;

namespace {

// The elements of a list field, each an object of type T.
template <class T>
std::vector<T> objectList(const RecordFields& fields, std::uint8_t index) {
    // Keeps the stored order, and an empty list gives an empty vector.
    std::vector<T> out;
    for (const BoxValue& element : fields.list(index))
        out.push_back(fields.objectOf<T>(element, index));
    return out;
}

// Tells an absent value from a wrong one: none becomes nullopt, while anything else that is not an
// integer goes to wrongKind. The dereference at the end relies on wrongKind not returning.
std::optional<std::int64_t> integerOrNone(const RecordFields& fields, std::uint8_t index,
                                          const BoxValue& v) {
    if (v.isNone()) return std::nullopt;
    if (!v.asInteger()) fields.wrongKind(index, v, "integer or none");
    return *v.asInteger();
}

// Writes the lowest byte first, whatever the byte order of the machine: 0xFF112233 goes out as 33,
// 22, 11, FF. readColorBody must use the same shifts.
void writeColorBody(BoxWriter& w, std::uint32_t argb) {
    for (int i = 0; i < 4; ++i) w.writeByte(static_cast<std::uint8_t>(argb >> (8 * i)));
}

std::uint32_t readColorBody(BoxReader& r) {
    std::uint32_t argb = 0;
    // The cast to 32 unsigned bits comes before the shift because a plain byte would be promoted
    // to signed int, and a top byte of 0x80 or more shifted by 24 would not fit there.
    for (int i = 0; i < 4; ++i) argb |= static_cast<std::uint32_t>(r.readByte()) << (8 * i);
    return argb;
}

}  // namespace

// --- IntSet ---

IntSet::IntSet(std::initializer_list<std::int64_t> values) {
    // Going through insert drops repeated values: {3, 1, 3} is kept as 3, 1.
    for (std::int64_t v : values) insert(v);
}

// A linear search, since the values are kept in a plain sequence in order of insertion. Filling a
// set therefore takes time quadratic in its size.
bool IntSet::contains(std::int64_t v) const {
    return std::find(values_.begin(), values_.end(), v) != values_.end();
}

// Returns false and leaves the set as it was when the value is already there; a new value goes to
// the end.
bool IntSet::insert(std::int64_t v) {
    if (contains(v)) return false;
    values_.push_back(v);
    return true;
}

// --- enumerations ---

void AxisSelectionTypeAdapter::write(BoxWriter& w, const AxisSelectionType& v) const {
    w.writeByte(static_cast<std::uint8_t>(v));
}

// The byte is the enumerator's own number, so renumbering the enumeration would change the meaning
// of data already stored. A byte outside 1 to 6, such as 0 or 7, reads as xAxis instead of
// failing.
AxisSelectionType AxisSelectionTypeAdapter::read(BoxReader& r) const {
    const std::uint8_t b = r.readByte();
    if (b >= 1 && b <= 6) return static_cast<AxisSelectionType>(b);
    return AxisSelectionType::xAxis;
}

void ComplexMappingModeAdapter::write(BoxWriter& w, const ComplexMappingMode& v) const {
    w.writeByte(static_cast<std::uint8_t>(v));
}

ComplexMappingMode ComplexMappingModeAdapter::read(BoxReader& r) const {
    const std::uint8_t b = r.readByte();
    // Checked before the cast, so that no number outside 1 to 5 becomes a mode. Such bytes fall
    // back to real, unlike a mapping missing altogether from PlotSettings, which becomes
    // magnitude.
    if (b >= 1 && b <= 5) return static_cast<ComplexMappingMode>(b);
    return ComplexMappingMode::real;
}

// --- AxisSelection ---

void AxisSelectionAdapter::write(BoxWriter& w, const AxisSelection& v) const {
    RecordWriter record(w, 3);
    record.field(0).writeObject(v.type);
    record.field(1).writeInteger(v.sliceIndex);
    // The header announces two entries, so both ends must follow at once, even when they are none.
    // The read side refuses any other length.
    record.field(2).writeListHeader(2);
    w.writeOptionalInteger(v.range[0]);
    w.writeOptionalInteger(v.range[1]);
}

AxisSelection AxisSelectionAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "AxisSelection");
    AxisSelection selection(fields.object<AxisSelectionType>(0));
    selection.sliceIndex = fields.integer(1);
    const BoxValue::List& range = fields.list(2);
    // Must come before range[0] and range[1] are touched, as a shorter list has no such entries.
    if (range.size() != 2)
        throw store::BoxDecodeError("Stored AxisSelection has a range of " +
                                    std::to_string(range.size()) + " entries instead of 2");
    selection.setRange(integerOrNone(fields, 2, range[0]), integerOrNone(fields, 2, range[1]));
    return selection;
}

// --- DimInfo ---

void DimInfoAdapter::write(BoxWriter& w, const DimInfo& v) const {
    RecordWriter record(w, 7);
    record.field(0).writeText(v.datasetName);
    record.field(1).writeText(v.label);
    record.field(2).writeText(v.baseUnit);
    record.field(3).writeFloat(v.factor);
    record.field(4).writeObject(v.axisSelection);
    record.field(5).writeOptionalText(v.datasetNameOfYErrVar);
    record.field(6).writeOptionalText(v.extraName);
}

DimInfo DimInfoAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "DimInfo");
    // The stored base unit and factor are taken as they are, not derived again.
    DimInfo dim(fields.text(0), fields.text(1), "", fields.object<AxisSelection>(4),
                DataType::double_, fields.optionalText(5));
    // These assignments have to follow the constructor, so that the stored unit and factor replace
    // whatever it set. The data type is not part of the record; double_ is passed for every
    // dimension read.
    dim.baseUnit = fields.text(2);
    dim.factor = fields.float64(3);
    dim.extraName = fields.optionalText(6);
    return dim;
}

// --- PlotItem ---

void PlotItemAdapter::write(BoxWriter& w, const PlotItem& v) const {
    RecordWriter record(w, 7);
    record.field(0).writeText(v.filePath);
    record.field(1).writeText(v.datasetPath);
    record.field(2).writeObject(v.mainVariable);
    // The free dimensions and their number, fields 3 and 6, are obtained from the item through its
    // methods. The reader does not use them.
    const std::vector<DimInfo> freeDims = v.freeDimensions();
    record.field(3).writeListHeader(freeDims.size());
    for (const DimInfo& d : freeDims) w.writeObject(d);
    record.field(4).writeListHeader(v.allDimensions.size());
    for (const DimInfo& d : v.allDimensions) w.writeObject(d);
    record.field(5).writeIntList(v.lockedDimensions);
    record.field(6).writeInteger(v.nFreeDimensions());
}

PlotItem PlotItemAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "PlotItem");
    // Rebuilds the item from fields 0, 1, 2, 4 and 5 only. Field 4 holds the full list of
    // dimensions, so a change to field 3 or 6 in stored data has no effect on the item.
    return PlotItem(fields.text(0), fields.text(1), fields.object<DimInfo>(2),
                    objectList<DimInfo>(fields, 4), fields.intList(5));
}

// --- PlotSettings and ComplexMapping ---

void PlotSettingsAdapter::write(BoxWriter& w, const PlotSettings& v) const {
    RecordWriter record(w, 8);
    record.field(0).writeBool(v.returnFFT);
    record.field(1).writeBool(v.returnHistogram);
    record.field(2).writeBool(v.returnCorrelation);
    record.field(3).writeBool(v.xLog);
    record.field(4).writeBool(v.yLog);
    record.field(5).writeBool(v.zLog);
    record.field(6).writeInteger(v.histBins);
    record.field(7).writeObject(v.complexMapping);
}

PlotSettings PlotSettingsAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "PlotSettings");
    PlotSettings settings;
    settings.returnFFT = fields.boolean(0);
    settings.returnHistogram = fields.boolean(1);
    settings.returnCorrelation = fields.boolean(2);
    settings.xLog = fields.boolean(3);
    settings.yLog = fields.boolean(4);
    settings.zLog = fields.boolean(5);
    settings.histBins = fields.integer(6);
    // Looked up with find because the mapping may be missing or none; both cases give magnitude
    // with angle 0.0, the same default that loadRecommendedPlotStates sets.
    const BoxValue* mapping = fields.find(7);
    if (mapping && !mapping->isNone())
        settings.complexMapping = fields.objectOf<ComplexMapping>(*mapping, 7);
    else
        settings.complexMapping = ComplexMapping{ComplexMappingMode::magnitude, 0.0};
    return settings;
}

void ComplexMappingAdapter::write(BoxWriter& w, const ComplexMapping& v) const {
    RecordWriter record(w, 2);
    record.field(0).writeObject(v.mode);
    record.field(1).writeFloat(v.rotationAngle);
}

ComplexMapping ComplexMappingAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "ComplexMapping");
    return ComplexMapping{fields.object<ComplexMappingMode>(0), fields.float64(1)};
}

// --- limits ---

void LimitSelectionAdapter::write(BoxWriter& w, const LimitSelection& v) const {
    RecordWriter record(w, 2);
    record.field(0).writeFloat(v.min);
    record.field(1).writeFloat(v.max);
}

LimitSelection LimitSelectionAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "LimitSelection");
    return LimitSelection{fields.float64(0), fields.float64(1)};
}

void LimitSelectionWithColorInfoAdapter::write(BoxWriter& w,
                                               const LimitSelectionWithColorInfo& v) const {
    RecordWriter record(w, 3);
    record.field(0).writeFloat(v.min);
    record.field(1).writeFloat(v.max);
    // The colour stops are written in list order, each as an object of its own, and objectList
    // restores them in that order.
    record.field(2).writeListHeader(v.heatmapColors.size());
    for (const ColorStop& stop : v.heatmapColors) w.writeObject(stop);
}

LimitSelectionWithColorInfo LimitSelectionWithColorInfoAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "LimitSelectionWithColorInfo");
    return LimitSelectionWithColorInfo{fields.float64(0), fields.float64(1),
                                       objectList<ColorStop>(fields, 2)};
}

void AxisLimitSelectionAdapter::write(BoxWriter& w, const AxisLimitSelection& v) const {
    RecordWriter record(w, 3);
    record.field(0).writeObject(v.xLimits);
    record.field(1).writeObject(v.yLimits);
    record.field(2).writeObject(v.zLimits);
}

AxisLimitSelection AxisLimitSelectionAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "AxisLimitSelection");
    AxisLimitSelection limits;
    limits.xLimits = fields.object<LimitSelection>(0);
    limits.yLimits = fields.object<LimitSelection>(1);
    limits.zLimits = fields.object<LimitSelectionWithColorInfo>(2);
    return limits;
}

// --- PlotState ---

void PlotStateAdapter::write(BoxWriter& w, const PlotState& v) const {
    RecordWriter record(w, 3);
    record.field(0).writeListHeader(v.plotItems.size());
    for (const PlotItem& item : v.plotItems) w.writeObject(item);
    record.field(1).writeObject(v.plotSettings);
    // The header gives the number of pairs; each pair then follows as the state code and directly
    // after it the limits. Swapping the two writes would put objects where the reader expects
    // integer keys.
    record.field(2).writeMapHeader(v.limitsByStateCode.size());
    for (const auto& [code, limits] : v.limitsByStateCode) {
        w.writeInteger(code);
        w.writeObject(limits);
    }
}

PlotState PlotStateAdapter::read(BoxReader& r) const {
    const RecordFields fields = RecordFields::read(r, "PlotState");
    std::map<std::int64_t, AxisLimitSelection> limits;
    for (const auto& [key, value] : fields.map(2)) {
        // A key must be an integer before it is dereferenced on the next line. If a code occurs
        // twice in the pairs, the later limits replace the earlier ones.
        if (!key.asInteger()) fields.wrongKind(2, key, "integer");
        limits.insert_or_assign(*key.asInteger(), fields.objectOf<AxisLimitSelection>(value, 2));
    }
    return PlotState(objectList<PlotItem>(fields, 0), fields.object<PlotSettings>(1),
                     std::move(limits));
}

// --- colours and sets ---

void ColorAdapter2::write(BoxWriter& w, const ColorStop& v) const {
    // The position comes first and the four colour bytes after it, with no field numbers to tell
    // them apart, so read must take them in this order.
    w.writeDouble(v.position);
    writeColorBody(w, v.color);
}

ColorStop ColorAdapter2::read(BoxReader& r) const {
    const double position = r.readDouble();
    // The position is read into a variable beforehand, which fixes its place ahead of the colour
    // in the byte stream.
    return ColorStop{position, readColorBody(r)};
}

void ColorAdapter::write(BoxWriter& w, const ArgbColor& v) const {
    writeColorBody(w, v.argb);
}

ArgbColor ColorAdapter::read(BoxReader& r) const {
    return ArgbColor{readColorBody(r)};
}

void SetIntAdapter::write(BoxWriter& w, const IntSet& v) const {
    // The count is stored in 32 bits. Without this check a set of 4294967296 values would be
    // written with a count of 0, followed by values that the count does not cover.
    if (v.size() > std::numeric_limits<std::uint32_t>::max())
        throw store::BoxStoreError("A set of more than 4294967295 integers cannot be stored");
    w.writeUint32(static_cast<std::uint32_t>(v.size()));
    for (std::int64_t x : v.values()) w.writeDouble(static_cast<double>(x));
}

IntSet SetIntAdapter::read(BoxReader& r) const {
    const std::uint32_t n = r.readUint32();
    // Each value takes 8 bytes, so a count of 3 needs at least 24 bytes left in the frame. Testing
    // this first rejects a damaged count before the loop starts reading values.
    if (static_cast<std::size_t>(n) * 8 > r.remaining())
        throw store::BoxDecodeError("A stored set of integers runs past its frame");
    IntSet set;
    // Values pass through insert, so repeats in the stored data collapse and the set can end up
    // smaller than n.
    for (std::uint32_t i = 0; i < n; ++i) set.insert(r.readIntegerBody());
    return set;
}

// --- registration ---

std::vector<std::shared_ptr<const store::TypeAdapter>> plotStateAdapters() {
    // Types that appear only inside others, such as ColorStop or AxisSelectionType, are listed as
    // well, because their owners write them with writeObject. A new nested type needs its adapter
    // added here. Every call creates new adapter objects.
    return {
        std::make_shared<PlotStateAdapter>(),
        std::make_shared<PlotSettingsAdapter>(),
        std::make_shared<LimitSelectionAdapter>(),
        std::make_shared<LimitSelectionWithColorInfoAdapter>(),
        std::make_shared<AxisLimitSelectionAdapter>(),
        std::make_shared<ColorAdapter>(),
        std::make_shared<ColorAdapter2>(),
        std::make_shared<SetIntAdapter>(),
        std::make_shared<PlotItemAdapter>(),
        std::make_shared<DimInfoAdapter>(),
        std::make_shared<AxisSelectionAdapter>(),
        std::make_shared<AxisSelectionTypeAdapter>(),
        std::make_shared<ComplexMappingModeAdapter>(),
        std::make_shared<ComplexMappingAdapter>(),
    };
}

// To be called on a store before plot states are written to it or read from it.
void registerPlotStateAdapters(store::BoxStore& boxStore) {
    for (auto& adapter : plotStateAdapters()) boxStore.registerAdapter(adapter);
}

}  // namespace netcdf4_agent
