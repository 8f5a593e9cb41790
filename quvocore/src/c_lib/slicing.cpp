// Reshape in place, strided slicing into a new array, and slice assignment
// from an array or a number.
#include "internal.hpp"

#include <xtensor/xstrided_view.hpp>

#include <algorithm>

namespace quvo {
namespace {

using Strides = xt::svector<std::ptrdiff_t, 4>;

constexpr const char* kNullSlice = "Null handle or slice parameters provided";
constexpr const char* kZeroStep = "Slice step cannot be zero";

// A selection of the source's storage: extents, signed strides (in elements)
// and the offset of its first element.
struct Selection {
    // Axes picked by a single index do not appear here, so the rank can be lower than the
    // source's.
    Shape shape;
    Strides strides;
    std::size_t offset = 0;
    bool empty = false;  // no element selected: no view is built over it
};

// Positions start, start + step, ... (count of them) on an axis of length n.
// Negative start and stop count from the end once; then they are clamped to
// [0, n] (step > 0) or [-1, n - 1] (step < 0). A run that points away from its
// stop selects nothing.
void range_positions(std::int64_t start, std::int64_t stop, std::int64_t step, std::int64_t n, std::int64_t& first,
                     std::int64_t& count) {
    // Only the assignment functions let negative values get this far; slice_variant_array refuses
    // them. A stop of -1 becomes n - 1, so a backward run that is to include position 0 needs a
    // stop below -n: with n = 5, a stop of -6 becomes -1.
    if (start < 0) start += n;
    if (stop < 0) stop += n;
    const std::int64_t lo = step > 0 ? 0 : -1;
    const std::int64_t hi = step > 0 ? n : n - 1;
    start = std::clamp(start, lo, hi);
    stop = std::clamp(stop, lo, hi);
    const std::int64_t d = stop - start;
    // Division truncates toward zero, so a remainder adds one position, but only if the run heads
    // for its stop. From 0 to 5 by 2: 5 / 2 = 2, remainder 1, giving 3 positions (0, 2, 4). With d
    // = -1 and step 2 the quotient is 0, and without the sign test the remainder would wrongly
    // select one element.
    std::int64_t c = d / step;
    if (d % step != 0 && ((d > 0) == (step > 0))) ++c;
    first = start;
    count = std::max<std::int64_t>(c, 0);
}

// Applies the triples to the leading axes and takes the remaining ones whole; a negative ndim
// counts as no triples. Steps must be non-zero, which the callers check first, because
// range_positions divides by them. Shape (3, 4) with the one triple 1:3:1 gives shape (2, 4),
// strides (4, 1) and offset 4.
Selection select(const Shape& shape, std::int32_t ndim, const std::int64_t* starts, const std::int64_t* stops,
                 const std::int64_t* steps) {
    const std::size_t rank = shape.size();
    const std::size_t n_triples = ndim > 0 ? static_cast<std::size_t>(ndim) : 0;
    if (n_triples > rank) throw std::runtime_error("Too many slices for view.");

    // Row-major strides of the contiguous source.
    Strides source_strides(rank);
    // Built from the last axis backwards: shape (2, 3, 4) gives strides 12, 4, 1. This holds only
    // for row-major storage, the layout reshape_array asks for as well.
    std::ptrdiff_t stride = 1;
    for (std::size_t i = rank; i-- > 0;) {
        source_strides[i] = stride;
        stride *= static_cast<std::ptrdiff_t>(shape[i]);
    }

    Selection sel;
    std::int64_t offset = 0;
    bool empty = false;
    for (std::size_t i = 0; i < rank; ++i) {
        const auto n = static_cast<std::int64_t>(shape[i]);
        if (i >= n_triples) {
            sel.shape.push_back(shape[i]);
            sel.strides.push_back(source_strides[i]);
            empty = empty || n == 0;
            continue;
        }
        // The raw values are compared, before any negative is resolved, so 2:2 means position 2
        // and not an empty range. The step plays no part, and a negative index is refused here
        // instead of counting from the end.
        if (starts[i] == stops[i]) {
            // Index form: one position, axis dropped.
            if (starts[i] < 0 || starts[i] >= n)
                throw std::out_of_range("Index " + std::to_string(starts[i]) + " is out of bounds for axis " +
                                        std::to_string(i) + " with size " + std::to_string(n));
            offset += starts[i] * source_strides[i];
            continue;
        }
        std::int64_t first = 0;
        std::int64_t count = 0;
        range_positions(starts[i], stops[i], steps[i], n, first, count);
        sel.shape.push_back(static_cast<std::size_t>(count));
        // A negative step gives a negative stride, walked from the first position: start 4 and
        // step -2 on a single axis of 5 gives offset 4 and stride -2.
        sel.strides.push_back(steps[i] * source_strides[i]);
        if (count == 0) empty = true;
        offset += first * source_strides[i];
    }
    // An empty selection is never read; its first position may lie past the end.
    sel.empty = empty;
    // The cast cannot meet a negative offset: a run with at least one position starts inside its
    // axis, and the index form has checked its bounds.
    sel.offset = empty ? 0 : static_cast<std::size_t>(offset);
    return sel;
}

// The view refers to the array's own storage, so writing through it changes the array, which must
// outlive it. Callers return early on sel.empty, since the offset and strides are then not meant
// for access.
template <class T>
auto view_of(Array<T>& a, const Selection& sel) {
    return xt::strided_view(a, Shape(sel.shape), Strides(sel.strides), sel.offset, xt::layout_type::dynamic);
}

// The selection's elements in row-major order of the selection.
template <class T>
Array<T> copy_selection(Array<T>& a, const Selection& sel) {
    // An empty selection still returns its shape, such as (0, 4). If every axis was indexed, the
    // shape has rank 0 and the result holds one element.
    Array<T> r = Array<T>::from_shape(sel.shape);
    if (sel.empty) return r;
    auto view = view_of(a, sel);
    std::copy(view.cbegin(), view.cend(), r.begin());
    return r;
}

// Reads ndim steps before select compares ndim with the rank, so the caller's array must really
// have that many. A zero step is refused even where the index form would ignore it.
bool has_zero_step(std::int32_t ndim, const std::int64_t* steps) {
    for (std::int32_t i = 0; i < ndim; ++i)
        if (steps[i] == 0) return true;
    return false;
}

// The ranks are compared first because std::equal reads as many extents from b as a has. There is
// no broadcasting: (3) and (1, 3) differ.
bool same_shape(const Shape& a, const Shape& b) { return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()); }

const char* const kShapeMismatch = "Shape mismatch: source array shape does not match target slice shape";

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t reshape_array(quvo_handle_t handle, const int64_t* shape, int32_t ndim) {
    if (handle == nullptr || shape == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    return quvo::guard_status([&] {
        // Cast to an unsigned size, a negative count would become a huge one. An ndim of 0 is
        // allowed and leaves the product at 1, which fits an array with one element.
        if (ndim < 0) throw std::length_error("vector too long");
        quvo::Shape extents(static_cast<std::size_t>(ndim));
        std::uint64_t product = 1;
        bool overflow = false;
        for (int32_t i = 0; i < ndim; ++i) {
            // A negative extent read as unsigned could still multiply out to
            // the element count; such a shape is refused.
            if (shape[i] < 0) throw std::invalid_argument("Cannot reshape to a negative extent");
            extents[static_cast<std::size_t>(i)] = static_cast<std::size_t>(shape[i]);
            // The multiplication stands before the || so that it runs for every axis, even after
            // an overflow; product then holds the low 64 bits.
            overflow = __builtin_mul_overflow(product, static_cast<std::uint64_t>(shape[i]), &product) || overflow;
        }
        quvo::visit(handle, [&](auto& a) {
            // Extents 2^32 and 2^32 wrap to a product of 0, which would match an empty array, so
            // an overflow is refused. With a zero extent in the list the true product is 0, and
            // the wrapped one is 0 too, so the overflow does no harm.
            const bool fits = !overflow || std::find(extents.begin(), extents.end(), 0u) != extents.end();
            if (!fits || product != a.size())
                throw std::runtime_error("Cannot reshape with incorrect number of elements. Do you mean to resize?");
            // Reached only after all checks, so a refused shape leaves the array unchanged. The
            // elements keep their storage order.
            a.reshape(extents, xt::layout_type::row_major);
        });
    });
}

QUVO_API quvo_handle_t slice_variant_array(quvo_handle_t handle, const int64_t* starts, const int64_t* stops,
                                           const int64_t* steps, int32_t ndim) {
    if (handle == nullptr || starts == nullptr || stops == nullptr || steps == nullptr)
        return quvo::fail_null(QUVO_ERR_INVALID_ARG, quvo::kNullSlice);
    for (int32_t i = 0; i < ndim; ++i) {
        if (steps[i] == 0) return quvo::fail_null(QUVO_ERR_INVALID_ARG, quvo::kZeroStep);
        if (starts[i] < 0 || stops[i] < 0)
            return quvo::fail_null(QUVO_ERR_INVALID_ARG, "Negative indices should be resolved before calling C++");
    }
    // Applies to exceptions raised inside guard_handle, such as an index beyond its axis found by
    // select; the argument checks above return their own messages.
    quvo::CatchPolicy policy;
    policy.code = QUVO_ERR_INVALID_ARG;
    policy.prefix = "Slice operation failed: ";
    policy.unknown = "Unknown error during slice operation";
    return quvo::guard_handle(
        quvo::OnSuccess::clear_record,
        [&] {
            return quvo::visit(handle, [&]<class T>(quvo::Array<T>& a) {
                const quvo::Selection sel = quvo::select(a.shape(), ndim, starts, stops, steps);
                return quvo::make_object(quvo::copy_selection(a, sel));
            });
        },
        policy);
}

QUVO_API quvo_status_t assign_array_to_slice(quvo_handle_t target, quvo_handle_t source, const int64_t* starts,
                                             const int64_t* stops, const int64_t* steps, int32_t ndim) {
    if (target == nullptr || source == nullptr || starts == nullptr || stops == nullptr || steps == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullSlice);
    if (quvo::has_zero_step(ndim, steps)) return quvo::fail(QUVO_ERR_INVALID_ARG, quvo::kZeroStep);
    return quvo::guard_status([&] {
        quvo::visit(target, [&]<class T>(quvo::Array<T>& dst) {
            const quvo::Selection sel = quvo::select(dst.shape(), ndim, starts, stops, steps);
            auto* src = std::get_if<quvo::Array<T>>(&quvo::object(source).data);
            if (src == nullptr) {
                // With differing element types the shapes are still compared, so that a source
                // wrong in both respects is reported as a shape mismatch.
                const quvo::Shape src_shape = quvo::visit(source, [](const auto& s) { return quvo::Shape(s.shape()); });
                if (quvo::same_shape(sel.shape, src_shape))
                    throw std::runtime_error("Cannot assign: array types must match");
                throw std::runtime_error(quvo::kShapeMismatch);
            }
            if (!quvo::same_shape(sel.shape, src->shape())) throw std::runtime_error(quvo::kShapeMismatch);
            // Comes after the shape check, so a source of the wrong shape is an error even if the
            // target selection is empty.
            if (sel.empty) return;
            auto view = quvo::view_of(dst, sel);
            // Assigning [1, 2, 3] to its own reversed selection must give [3, 2, 1]. Without the
            // copy, position 2 would be overwritten with 1 before it is read, giving [1, 2, 1].
            if (source == target) {
                // The selection may overlap the source in another order.
                const quvo::Array<T> copy = *src;
                std::copy(copy.cbegin(), copy.cend(), view.begin());
            } else {
                std::copy(src->cbegin(), src->cend(), view.begin());
            }
        });
    });
}

QUVO_API quvo_status_t assign_scalar_to_slice(quvo_handle_t target, double value, const int64_t* starts,
                                              const int64_t* stops, const int64_t* steps, int32_t ndim) {
    if (target == nullptr || starts == nullptr || stops == nullptr || steps == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullSlice);
    if (quvo::has_zero_step(ndim, steps)) return quvo::fail(QUVO_ERR_INVALID_ARG, quvo::kZeroStep);
    return quvo::guard_status([&] {
        quvo::visit(target, [&]<class T>(quvo::Array<T>& dst) {
            if constexpr (quvo::is_string_v<T>) {
                throw std::runtime_error("Operation not supported for string arrays");
            } else {
                // Converted once to the target's element type, so every selected element receives
                // the same value.
                const T converted = quvo::from_double<T>(value);
                const quvo::Selection sel = quvo::select(dst.shape(), ndim, starts, stops, steps);
                // Leaves the target untouched and reports no error for an empty selection.
                if (sel.empty) return;
                auto view = quvo::view_of(dst, sel);
                std::fill(view.begin(), view.end(), converted);
            }
        });
    });
}

}  // extern "C"
