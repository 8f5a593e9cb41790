// The shared state behind every reference to one ndarray.
#pragma once

#include "quvo/bindings.h"
#include "quvo/ndarray.h"

#include <optional>

namespace quvo::detail {

struct ArrayState {
    ArrayState(void* h, QuvoCoreBindings::ReleaseFn release, std::optional<DType> type)
        : handle(h), release(release), dtype(type) {}
    // The release hook: runs once, when the last reference goes.
    ~ArrayState();
    ArrayState(const ArrayState&) = delete;
    ArrayState& operator=(const ArrayState&) = delete;

    void* const handle;
    const QuvoCoreBindings::ReleaseFn release;
    std::optional<DType> dtype;  // written once
};

inline const QuvoCoreBindings& core() {
    return QuvoBindings::instance().core();
}
inline const QuvoMathBindings& math() {
    return QuvoBindings::instance().math();
}

}  // namespace quvo::detail
