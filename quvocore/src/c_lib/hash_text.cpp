// Content hash and text form.
#include "internal.hpp"

#include <xtensor/xio.hpp>

#include <bit>
#include <iostream>
#include <sstream>

namespace quvo {
namespace {

// Hashing works on two levels: each element is reduced to a 64-bit hash of its own bytes, and
// hash_array folds those hashes in storage order with the same xor-then-multiply step. The text
// exports instead stream the array through xtensor's output operator, into a string or straight to
// standard output.
constexpr std::uint64_t kPrime = 0x100000001B3ull;
constexpr std::uint64_t kBasis = 0xCBF29CE484222325ull;
// The array hash starts here, not at the byte hash's basis; stored hashes depend on it.
constexpr std::uint64_t kArraySeed = 0x14650FB0739D0383ull;

// FNV-1a of the low `bytes` bytes of bits, least significant first.
std::uint64_t hash_word(std::uint64_t bits, int bytes) noexcept {
    std::uint64_t h = kBasis;
    // Shifting, rather than reading memory, makes the result independent of the machine's byte
    // order.
    for (int i = 0; i < bytes; ++i) h = (h ^ ((bits >> (8 * i)) & 0xFFu)) * kPrime;
    return h;
}

std::uint64_t hash_bytes(const std::string& s) noexcept {
    std::uint64_t h = kBasis;
    // Without the cast, a negative char would sign-extend and flip the upper 56 bits of h as well.
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * kPrime;
    return h;
}

// Both zeros hash as +0; every NaN by its own bits.
std::uint64_t hash_real(float v) noexcept {
    return hash_word(v == 0.0f ? 0u : std::bit_cast<std::uint32_t>(v), 4);
}
std::uint64_t hash_real(double v) noexcept { return hash_word(v == 0.0 ? 0u : std::bit_cast<std::uint64_t>(v), 8); }

template <class T>
std::uint64_t element_hash(const T& v) noexcept {
    // The extra multiplication makes the order of the parts count: with a plain xor, 1+2i and 2+1i
    // would collide, and 1+1i would give 0. Integers feed in sizeof(T) bytes, so an int32 5 takes
    // four rounds and an int64 5 takes eight.
    if constexpr (is_complex_v<T>)
        return (hash_real(v.imag()) * kPrime) ^ hash_real(v.real());
    else if constexpr (is_floating_v<T>)
        return hash_real(v);
    else if constexpr (is_integer_v<T>)
        return hash_word(static_cast<std::uint64_t>(static_cast<std::make_unsigned_t<T>>(v)), sizeof(T));
    else
        return hash_bytes(v);
}

std::string text_form(quvo_handle_t handle) {
    std::ostringstream os;
    visit(handle, [&](const auto& a) { os << a; });
    return std::move(os).str();
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t hash_array(quvo_handle_t handle, uint64_t* out_hash) {
    if (handle == nullptr || out_hash == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(const quvo::Array<T>& a) {
            std::uint64_t h = quvo::kArraySeed;
            const T* p = a.data();
            const std::size_t n = a.size();
            // Only the elements enter, not the shape: a 2x3 array and a 6-element one with equal
            // contents hash alike, and an empty array gives kArraySeed.
            for (std::size_t i = 0; i < n; ++i) h = (h ^ quvo::element_hash(p[i])) * quvo::kPrime;
            *out_hash = h;
        });
    });
}

QUVO_API quvo_status_t array_to_string(quvo_handle_t handle, char** out_text, int32_t* out_length) {
    if (handle == nullptr || out_text == nullptr || out_length == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    // The text is complete before hand_out_text runs, so a failure while formatting leaves both
    // outputs untouched.
    return quvo::guard_status([&] { quvo::hand_out_text(quvo::text_form(handle), out_text, out_length); });
}

QUVO_API quvo_status_t print_array(quvo_handle_t handle) {
    if (handle == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, "Null handle provided");
    return quvo::guard_status([&] {
        // std::endl also flushes, so the text is passed on before the call returns.
        quvo::visit(handle, [&](const auto& a) { std::cout << a << std::endl; });
    });
}

}  // extern "C"
