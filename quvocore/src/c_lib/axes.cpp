// Axis swap and transposition, both copied into new row-major arrays.
#include "internal.hpp"

#include <xtensor/xmanipulation.hpp>

#include <numeric>

namespace quvo {
namespace {

using Permutation = xt::svector<std::size_t, 4>;

// Accepts -rank up to rank - 1 and returns the position from the front. With rank 3, -1 becomes 2
// and -3 becomes 0, while 3 and -4 throw. With rank 0 every axis is refused.
std::size_t checked_axis(const char* name, std::int32_t axis, std::size_t rank) {
    // Signed, so that -r and axis + r are not computed in unsigned arithmetic.
    const auto r = static_cast<std::int64_t>(rank);
    if (axis < -r || axis >= r)
        throw std::invalid_argument(std::string("Parameter ") + name + " (" + std::to_string(axis) +
                                    ") is not within the number of dimensions (" + std::to_string(rank) + ")");
    return static_cast<std::size_t>(axis < 0 ? axis + r : axis);
}

// The array with its axes in the order of perm, as a new array of its own.
template <class T>
ObjectPtr permuted(const Array<T>& a, const Permutation& perm) {
    // xt::transpose yields a lazy view of a; building an Array from it copies the elements, so the
    // result does not depend on a. The policy switches off the check of perm, which must therefore
    // name each axis exactly once.
    return make_object(Array<T>(xt::transpose(a, perm, xt::check_policy::none())));
}

// make_perm receives the rank and runs inside the guarded lambda, so a throw from checked_axis is
// raised there.
quvo_handle_t with_policy(quvo_handle_t handle, const auto& make_perm) noexcept {
    CatchPolicy policy;
    policy.code = QUVO_ERR_INVALID_ARG;
    return guard_handle(
        OnSuccess::clear_record,
        [&] {
            return visit(handle, [&](const auto& a) { return permuted(a, make_perm(a.dimension())); });
        },
        policy);
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_handle_t swapaxes_variant_array(quvo_handle_t handle, int32_t axis1, int32_t axis2) {
    if (handle == nullptr) return quvo::fail_null(QUVO_ERR_INVALID_ARG, "Null handle provided");
    return quvo::with_policy(handle, [&](std::size_t rank) {
        const std::size_t first = quvo::checked_axis("axis1", axis1, rank);
        const std::size_t second = quvo::checked_axis("axis2", axis2, rank);
        quvo::Permutation perm(rank);
        std::iota(perm.begin(), perm.end(), std::size_t{0});
        // Equal axes leave the identity, giving a plain copy.
        std::swap(perm[first], perm[second]);
        return perm;
    });
}

QUVO_API quvo_handle_t transpose_variant_array(quvo_handle_t handle) {
    if (handle == nullptr) return quvo::fail_null(QUVO_ERR_INVALID_ARG, "Null handle provided");
    return quvo::with_policy(handle, [](std::size_t rank) {
        quvo::Permutation perm(rank);
        // Rank 3 gives 2, 1, 0.
        for (std::size_t i = 0; i < rank; ++i) perm[i] = rank - 1 - i;
        return perm;
    });
}

}  // extern "C"
