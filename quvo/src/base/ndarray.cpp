// ndarray: ownership, creation, queries, indexing, slicing, reshape, views,
// equality, hash and text.
#include "quvo/ndarray.h"

#include "base/array_state.h"
#include "bindings/components/conversions.h"
#include "quvo/iterators.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>

namespace quvo {

namespace detail {

// A destructor is noexcept by default, so an exception leaving it would end the process. A
// std::exception from the release is therefore printed and dropped.
ArrayState::~ArrayState() {
    try {
        QuvoCoreBindings::releaseWith(release, handle);
    } catch (const std::exception& e) {
        std::cout << "Error during finalization: " << e.what() << std::endl;
    }
}

}  // namespace detail

using detail::core;

// ---- Value and ListNode ----------------------------------------------------

double Value::toDouble() const {
    // An int64 beyond 2^53 in magnitude may be rounded here, so integer arrays are written through
    // toInt() instead.
    if (const auto* d = std::get_if<double>(&v_)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    throw std::invalid_argument(std::string("Not a number: ") + typeName());
}

std::int64_t Value::toInt() const {
    if (const auto* d = std::get_if<double>(&v_)) return detail::truncToInt64(*d);
    if (const auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    throw std::invalid_argument(std::string("Not a number: ") + typeName());
}

// kind() is the variant's index cast to Kind, so the enumerators must stay in the order of the
// variant's alternatives or the wrong name is returned.
const char* Value::typeName() const {
    switch (kind()) {
        case Kind::number:
            return "double";
        case Kind::integer:
            return "int";
        case Kind::complex:
            return "Complex";
        case Kind::text:
            return "String";
        case Kind::charPointer:
            return "char*";
        case Kind::bytePointer:
            return "uint8_t*";
        case Kind::array:
            return "ndarray";
    }
    return "unknown";
}

const char* ListNode::typeName() const {
    switch (kind_) {
        case Kind::integer:
            return "int";
        case Kind::number:
            return "double";
        case Kind::text:
            return "String";
        case Kind::list:
            return "List";
    }
    return "unknown";
}

// ---- Construction ------------------------------------------------------------

ndarray::ndarray(std::shared_ptr<detail::ArrayState> state)
    : flat(state), state_(std::move(state)) {}

// The common end of every route from a native handle to an ndarray. It refuses null, and a dtype
// of nullopt means that the type is asked from the library on the first dtype() call.
ndarray ndarray::adopt(void* handle, std::optional<DType> dtype) {
    if (!handle) throw std::invalid_argument("Cannot make an ndarray from a null handle");
    const auto release = core().releaseFunction();
    std::shared_ptr<detail::ArrayState> state;
    try {
        state = std::make_shared<detail::ArrayState>(handle, release, dtype);
    } catch (...) {
        // make_shared failed, so no ArrayState exists whose destructor could release the handle;
        // without this call it would leak. Once the state exists, its destructor alone does the
        // release.
        QuvoCoreBindings::releaseWith(release, handle);
        throw;
    }
    // The constructor copies the pointer into flat before moving it into state_, so one ndarray
    // holds two references to its state.
    return ndarray(std::move(state));
}

ndarray ndarray::fromHandle(void* handle) {
    return adopt(handle, std::nullopt);
}

ndarray ndarray::fromPointer(void* handle) {
    return adopt(handle, std::nullopt);
}

namespace {

// Runs before any native call. Since every extent is at least 1 afterwards, fromBufferBytes can
// cast extents to unsigned without changing them.
void checkCreationShape(const std::vector<std::int64_t>& shape) {
    if (shape.empty()) throw std::runtime_error("Cannot create array with empty shape");
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] < 1)
            throw std::runtime_error("All dimensions must be positive, got " +
                                     std::to_string(shape[i]) + " at index " + std::to_string(i));
}

// Bytes of a whole element, so a complex type counts both of its parts. Text has no fixed width
// and gives 0.
std::size_t elementBytes(DType t) {
    switch (t) {
        case DType::float32:
            return 4;
        case DType::float64:
            return 8;
        case DType::complex64:
            return 8;
        case DType::complex128:
            return 16;
        case DType::int32:
            return 4;
        case DType::int64:
            return 8;
        case DType::string:
            return 0;
    }
    return 0;
}

}  // namespace

ndarray ndarray::fromShape(const std::vector<std::int64_t>& shape, DType dtype) {
    checkCreationShape(shape);
    void* h = core().create_array(shape, Fill{0.0}, dtype);
    // The type is known here, so it is stored at once and dtype() needs no library call later.
    return adopt(h, dtype);
}

ndarray ndarray::fromBufferBytes(DType dtype, const void* data, std::size_t count,
                                 const std::vector<std::int64_t>& shape) {
    checkCreationShape(shape);
    std::uint64_t product = 1;
    for (auto e : shape) product *= static_cast<std::uint64_t>(e);
    // The copy below trusts count for both source and target, so it must match the element count:
    // a shape of {2, 3} needs exactly 6 elements.
    if (product != count)
        throw std::invalid_argument("Buffer of " + std::to_string(count) +
                                    " elements does not fit a shape of " + std::to_string(product) +
                                    " elements");
    ndarray a = fromShape(shape, dtype);
    const DataPointer p = a.getDataPointer();
    // The pointer's static type no longer matters for a byte copy. Complex data arrives as a
    // pointer to its parts, but elementBytes covers the pair: 3 complex64 elements copy 3 * 8 = 24
    // bytes.
    void* dst = std::visit([](auto* ptr) { return static_cast<void*>(ptr); }, p);
    if (count > 0) std::memcpy(dst, data, count * elementBytes(dtype));
    return a;
}

namespace {

// Extents of a nested list: down through the first elements to a number.
std::vector<std::int64_t> listShape(const ListNode& list) {
    // For {{1, 2, 3}, {4, 5, 6}} the walk records 2, steps into the first row, records 3 and stops
    // at the number 1, giving {2, 3}. A bare number gives an empty shape, which fromShape then
    // refuses.
    std::vector<std::int64_t> shape;
    const ListNode* node = &list;
    while (!node->isNumber()) {
        if (node->kind() != ListNode::Kind::list)
            throw std::invalid_argument(
                std::string("Unrecognized type for constructing an array ") + node->typeName());
        // front() on an empty vector is undefined, so an empty list at any level of this walk is
        // refused first.
        if (node->items().empty())
            throw RangeError("Cannot take the first element of an empty list");
        shape.push_back(static_cast<std::int64_t>(node->items().size()));
        node = &node->items().front();
    }
    return shape;
}

// listShape looked only at first elements; this recursion visits every node and holds it to that
// shape. For {{1, 2}, {3}} the shape is {2, 2}, and the second row fails at depth 1 with "expected
// 2, got 1".
void checkStructure(const ListNode& node, const std::vector<std::int64_t>& shape,
                    std::size_t depth) {
    if (depth < shape.size()) {
        if (node.kind() != ListNode::Kind::list)
            throw RangeError("Inconsistent nesting depth in list structure");
        const auto length = static_cast<std::int64_t>(node.items().size());
        if (length != shape[depth])
            throw RangeError("Inconsistent dimension size at depth " + std::to_string(depth) +
                             ": expected " + std::to_string(shape[depth]) + ", got " +
                             std::to_string(length));
        for (const auto& item : node.items()) checkStructure(item, shape, depth + 1);
        return;
    }
    // Below the last axis only a number may stand. A list that nests deeper than its first branch,
    // such as the last item of {1, {2}}, ends here, while one that is too shallow fails above with
    // a RangeError.
    if (!node.isNumber())
        throw std::invalid_argument(std::string("Invalid element type ") + node.typeName() +
                                    ". Only numeric types are supported.");
}

std::string formatList(const std::vector<std::int64_t>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

}  // namespace

ndarray ndarray::fromList(const ListNode& list) {
    const std::vector<std::int64_t> shape = listShape(list);
    // Must come before the fill: it proves that every list has the length its axis promises, so
    // the unchecked items()[k] below stays in range. It also rejects bad input before a native
    // array is created.
    checkStructure(list, shape, 0);
    ndarray a = fromShape(shape, DType::float64);
    std::int64_t position = 0;
    // Index vectors come in row-major order, the same order as flat positions, so a plain counter
    // is enough. With shape {2, 3}, the vector {1, 0} arrives fourth and goes to position 3.
    for (const auto& index : ShapeIterator(shape)) {
        const ListNode* leaf = &list;
        for (auto k : index) leaf = &leaf->items()[static_cast<std::size_t>(k)];
        if (!leaf->isNumber())
            throw std::invalid_argument(std::string("Invalid element type ") + leaf->typeName() +
                                        " at index " + formatList(index) +
                                        ". Only numeric types (int, double) are supported.");
        a.flat.set(position++, leaf->toDouble());
    }
    return a;
}

// ---- Queries -------------------------------------------------------------------

void* ndarray::handle() const {
    return state_->handle;
}

// Asked from the library each time rather than cached, because a reshape through any copy changes
// it.
std::vector<std::int64_t> ndarray::shape() const {
    return core().get_array_shape(state_->handle);
}

std::int64_t ndarray::ndim() const {
    return core().get_array_ndim(state_->handle);
}

std::int64_t ndarray::size() const {
    return core().get_array_size(state_->handle);
}

DType ndarray::dtype() const {
    // The first call fills the type in the shared state, so every copy of this array, and its flat
    // view, finds it there afterwards.
    if (!state_->dtype) state_->dtype = core().get_array_dtype(state_->handle);
    return *state_->dtype;
}

// ---- Indexing and slicing ----------------------------------------------------------

namespace {

// Three parallel vectors in the form the native slice calls take. buildSliceSpecs leaves one entry
// per axis in each.
struct SliceSpecs {
    std::vector<std::int64_t> starts, stops, steps;
};

// Shared by slice reads and slice writes, so both resolve an index list in the same way. Entry i
// selects on axis i, and more entries than axes is a RangeError.
SliceSpecs buildSliceSpecs(const std::vector<Index>& index,
                           const std::vector<std::int64_t>& shape) {
    SliceSpecs s;
    const auto ndim = static_cast<std::int64_t>(shape.size());
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (static_cast<std::int64_t>(i) >= ndim)
            throw RangeError(static_cast<std::int64_t>(i), 0, ndim - 1, "index");
        const std::int64_t extent = shape[i];
        const std::string name = "index[" + std::to_string(i) + "]";
        if (index[i].isInt()) {
            std::int64_t k = index[i].asInt();
            // On an axis of 4, -1 becomes 3. The error below carries the adjusted value, so -6 is
            // reported as -2.
            if (k < 0) k += extent;
            if (k < 0 || k >= extent) throw RangeError(k, 0, extent - 1, name);
            s.starts.push_back(k);
            // An int is passed as start equal to stop: 3 becomes (3, 3, 1). Slice(3, 3) yields the
            // same triple.
            s.stops.push_back(k);
            s.steps.push_back(1);
            continue;
        }
        const Slice& sl = index[i].asSlice();
        std::int64_t start = sl.start < 0 ? sl.start + extent : sl.start;
        // A missing stop is replaced before the negative check, so it always means the axis end.
        // On an axis of 5, Slice(-2) gives (3, 5) and Slice(1, -1) gives (1, 4).
        std::int64_t stop = sl.stop.value_or(extent);
        if (stop < 0) stop += extent;
        // Unlike an int, a slice bound outside the axis is cut back: on an axis of 5, Slice(-9,
        // 100) becomes (0, 5). A start at or past the end with no stop, as in Slice(7), becomes
        // (5, 5) and is refused below.
        start = std::clamp<std::int64_t>(start, 0, extent);
        stop = std::clamp<std::int64_t>(stop, 0, extent);
        // (extent, extent) would name the index one past the end.
        if (start == extent && stop == extent) throw RangeError(start, 0, extent - 1, name);
        s.starts.push_back(start);
        s.stops.push_back(stop);
        s.steps.push_back(sl.step);
    }
    // Axes without an entry are taken whole. The index {1} on shape {2, 3} gives starts {1, 0},
    // stops {1, 3} and steps {1, 1}.
    for (std::size_t i = index.size(); i < shape.size(); ++i) {
        s.starts.push_back(0);
        s.stops.push_back(shape[i]);
        s.steps.push_back(1);
    }
    return s;
}

// Each alternative of Element is also one of ElementOrArray, so the held value moves across with
// its type unchanged; a text is moved, not copied.
ElementOrArray toResult(Element e) {
    return std::visit([](auto&& v) -> ElementOrArray { return std::move(v); }, std::move(e));
}

}  // namespace

ElementOrArray ndarray::sliced(const std::vector<Index>& index) const {
    const SliceSpecs s = buildSliceSpecs(index, shape());
    void* h = core().slice_array(state_->handle, s.starts, s.stops, s.steps);
    // The new handle gets its own state, and a null answer becomes std::invalid_argument in
    // adopt().
    return adopt(h, std::nullopt);
}

ElementOrArray ndarray::operator[](std::int64_t index) const {
    // The flat route reports a bad index as IndexError, the slice route as RangeError. On shape
    // {2, 3}, a[-1] goes through sliced() and selects row 1.
    if (ndim() == 1) return toResult(flat[index]);
    return sliced({Index(index)});
}

ElementOrArray ndarray::operator[](const Slice& index) const {
    return sliced({Index(index)});
}

ElementOrArray ndarray::operator[](const std::vector<Index>& index) const {
    // all_of is true for an empty list too, so the rank test decides: on an array with axes, an
    // empty list falls through to sliced() and selects everything.
    const bool allInts =
        std::all_of(index.begin(), index.end(), [](const Index& i) { return i.isInt(); });
    if (allInts && static_cast<std::int64_t>(index.size()) == ndim()) {
        // Passed as given: the library checks the range.
        std::vector<std::int64_t> vec;
        for (const auto& i : index) vec.push_back(i.asInt());
        if (dtype() == DType::string)
            return core().get_array_element_string_multidim(state_->handle, vec);
        return core().get_array_element_multidim(state_->handle, vec);
    }
    return sliced(index);
}

void ndarray::assign(const std::vector<Index>& index, const Value& value) {
    // Resolved before the value is looked at, so a bad index is reported ahead of a bad value.
    const SliceSpecs s = buildSliceSpecs(index, shape());
    if (value.kind() == Value::Kind::array) {
        core().assign_array_to_slice_op(state_->handle, value.asArray().handle(), s.starts, s.stops,
                                        s.steps);
    } else if (value.isNumber()) {
        core().assign_scalar_to_slice_op(state_->handle, s.starts, s.stops, s.steps,
                                         value.toDouble());
    } else {
        throw std::invalid_argument(std::string("Assignment value must be ndarray or num, got ") +
                                    value.typeName());
    }
}

void ndarray::set(std::int64_t index, const Value& value) {
    // On a 1-D array the flat rules apply, so a Complex is accepted, and texts go into string
    // arrays, but an ndarray is refused. On other ranks assign() takes only an ndarray or a
    // number.
    if (ndim() == 1) {
        flat.set(index, value);
        return;
    }
    assign({Index(index)}, value);
}

void ndarray::set(const Slice& index, const Value& value) {
    assign({Index(index)}, value);
}

void ndarray::set(const std::vector<Index>& index, const Value& value) {
    // Goes to assign() even for a full-rank list of ints, so a text or a Complex is refused here
    // although set(int) may take it.
    assign(index, value);
}

void ndarray::set(std::initializer_list<Index> index, const Value& value) {
    assign(std::vector<Index>(index), value);
}

// ---- Shape and typed views ----------------------------------------------------------

void ndarray::reshape(const std::vector<std::int64_t>& newShape) {
    // Starting at 1 makes an empty shape count as one element, so it passes this test only for an
    // array of size 1.
    std::int64_t product = 1;
    for (auto e : newShape) product *= e;
    if (product != size())
        throw std::runtime_error("New shape must be compatible with the original shape");
    core().reshape(state_->handle, newShape);
}

std::vector<double> ndarray::asTypedList() const {
    const DType t = dtype();
    if (t == DType::string)
        throw UnsupportedOperation("asTypedList() is not supported for string arrays.");
    // Guarantees that each flat read below holds a double; for integer or complex arrays
    // std::get<double> would throw std::bad_variant_access instead of this message.
    if (!isRealFloat(t))
        throw TypeMismatch("asTypedList() reads doubles; a " + std::string(dtypeName(t)) +
                           " array has none");
    const std::int64_t n = size();
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = std::get<double>(flat[i]);
    return out;
}

DataPointer ndarray::getDataPointer() const {
    void* h = state_->handle;
    // The case chosen fixes which pointer type the variant holds, so callers can visit it. The
    // string case leaves the switch and reaches the throw below it.
    switch (dtype()) {
        case DType::float32:
            return core().get_data_pointer_f32(h);
        case DType::float64:
            return core().get_data_pointer_f64(h);
        case DType::complex64:
            return core().get_data_pointer_c64(h);
        case DType::complex128:
            return core().get_data_pointer_c128(h);
        case DType::int32:
            return core().get_data_pointer_i32(h);
        case DType::int64:
            return core().get_data_pointer_i64(h);
        case DType::string:
            break;
    }
    throw UnsupportedOperation(
        "getDataPointer() is not supported for string arrays: there is no contiguous numeric "
        "buffer to expose.");
}

// ---- Identity -------------------------------------------------------------------------

namespace {

// Numbers compare by value (1.0 equals 1); other kinds only with their own kind.
bool elementsEqual(const Element& a, const Element& b) {
    // Writes the value to out and returns true for a double or an int; texts and Complex values
    // return false and leave out untouched.
    const auto number = [](const Element& e, double& out) {
        if (const auto* d = std::get_if<double>(&e)) return out = *d, true;
        if (const auto* i = std::get_if<std::int64_t>(&e))
            return out = static_cast<double>(*i), true;
        return false;
    };
    // Two ints are compared exactly. As doubles, 9007199254740992 and 9007199254740993 would both
    // round to the former and look equal.
    if (std::holds_alternative<std::int64_t>(a) && std::holds_alternative<std::int64_t>(b))
        return std::get<std::int64_t>(a) == std::get<std::int64_t>(b);
    double x = 0, y = 0;
    if (number(a, x) && number(b, y)) return x == y;
    // A Complex never equals a plain number, even with a zero imaginary part, because the kinds
    // differ.
    if (a.index() != b.index()) return false;
    return a == b;
}

}  // namespace

bool ndarray::operator==(const ndarray& other) const {
    // Equal shapes imply equal element counts, so the loop may use the same index on both sides.
    // The types are not compared: an int32 and a float64 array can be equal.
    if (shape() != other.shape()) return false;
    const std::int64_t n = size();
    for (std::int64_t i = 0; i < n; ++i)
        if (!elementsEqual(flat[i], other.flat[i])) return false;
    return true;
}

std::size_t ndarray::hashCode() const {
    std::size_t h = std::hash<std::int64_t>{}(core().hash_array_content(state_->handle));
    std::size_t shapeHash = 0;
    // Multiplying by 31 at each axis makes the order count: where std::hash leaves integers
    // unchanged, {2, 3} gives 2 * 31 + 3 = 65 and {3, 2} gives 96.
    for (auto e : shape()) shapeHash = shapeHash * 31 + std::hash<std::int64_t>{}(e);
    h ^= shapeHash + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

std::string ndarray::toString() const {
    try {
        return core().arrayToString(state_->handle);
    } catch (...) {
        // Fallback when the library's text cannot be had, for example "ndarray(shape: [2, 3],
        // dtype: DType.float64, size: 6)".
        return "ndarray(shape: " + formatList(shape()) + ", dtype: " + quvo::toString(dtype()) +
               ", size: " + std::to_string(size()) + ")";
    }
}

std::ostream& operator<<(std::ostream& os, const ndarray& a) {
    return os << a.toString();
}

// ---- The flat view ----------------------------------------------------------------------

std::int64_t ndArrayFlat::length() const {
    return core().get_array_size(state_->handle);
}

std::int64_t ndArrayFlat::size() const {
    return length();
}

ndarray ndArrayFlat::array() const {
    // Wraps the same state, so no native array is made and changes through the result show up here
    // as well.
    return ndarray(state_);
}

// Every flat read and write passes through here before touching the library. With 6 elements, -1
// becomes 5, while -7 becomes -1 and is thrown with that adjusted value.
std::int64_t ndArrayFlat::checkIndex(std::int64_t index) const {
    const std::int64_t n = length();
    if (index < 0) index += n;
    if (index >= 0 && index < n) return index;
    throw IndexError(index, n);
}

Element ndArrayFlat::operator[](std::int64_t index) const {
    const std::int64_t i = checkIndex(index);
    void* h = state_->handle;
    // The type comes through a temporary ndarray on the same state, which reuses the type cached
    // by dtype(). It decides which alternative of Element is returned.
    switch (array().dtype()) {
        case DType::float32:
        case DType::float64:
            return core().get_array_element(h, i);
        case DType::complex64:
        case DType::complex128:
            return core().get_array_element_complex128(h, i);
        case DType::int32:
        case DType::int64:
            return core().get_array_element_int64(h, i);
        case DType::string:
            return core().get_array_element_string(h, i);
    }
    // Each enumerator returns above, so only a DType holding some other value gets here.
    throw std::logic_error("unreachable element type");
}

void ndArrayFlat::set(std::int64_t index, const Value& value) const {
    const std::int64_t i = checkIndex(index);
    void* h = state_->handle;
    const DType t = array().dtype();
    using K = Value::Kind;
    // Each case in this block returns or throws, so the code after it deals with numeric arrays
    // only. Numbers are not turned into text; they take the default case.
    if (t == DType::string) {
        switch (value.kind()) {
            case K::text:
                core().set_array_element_string(h, i, value.asText());
                return;
            case K::charPointer:
                core().set_array_element_string_ptr(h, i, value.asCharPointer());
                return;
            case K::bytePointer:
                // The pointer setter takes const char*, so the bytes are passed on unchanged under
                // that type.
                core().set_array_element_string_ptr(
                    h, i, reinterpret_cast<const char*>(value.asBytePointer()));
                return;
            default:
                throw std::invalid_argument(
                    std::string("Cannot assign ") + value.typeName() +
                    " to a string array. Expected String or char*/uint8_t*.");
        }
    }
    if (value.kind() == K::text)
        throw std::invalid_argument("Cannot assign a String to a " + std::string(dtypeName(t)) +
                                    " array.");
    if (value.kind() == K::complex) {
        // The library converts to the array's type.
        core().set_array_element_complex128(h, i, value.asComplex().real,
                                            value.asComplex().imaginary);
        return;
    }
    // The array's type picks the setter: 2.7 is cut to 2 for an integer array and becomes 2.7 with
    // imaginary part 0.0 for a complex one. Ints meant for integer arrays never pass through
    // double, which keeps large values exact.
    if (value.isNumber()) {
        if (isInteger(t))
            core().set_array_element_int64(h, i, value.toInt());
        else if (isComplex(t))
            core().set_array_element_complex128(h, i, value.toDouble(), 0.0);
        else
            core().set_array_element(h, i, value.toDouble());
        return;
    }
    // What remains for a numeric array is a char or byte pointer, or an ndarray.
    throw std::invalid_argument(std::string("Cannot assign ") + value.typeName() +
                                " to array. Expected num or Complex.");
}

void ndArrayFlat::setStringFromPointer(std::int64_t index, const void* bytes,
                                       std::int64_t length) const {
    // The index is checked before the type, so a bad index on a numeric array gives IndexError
    // rather than the message about string arrays.
    const std::int64_t i = checkIndex(index);
    const DType t = array().dtype();
    if (t != DType::string)
        throw std::invalid_argument("setStringFromPointer requires a string array, got " +
                                    std::string(dtypeName(t)) + ".");
    core().set_array_element_string_len(state_->handle, i, static_cast<const char*>(bytes), length);
}

}  // namespace quvo
