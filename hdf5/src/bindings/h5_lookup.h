#pragma once

#include "bindings/h5_library.h"
#include "h5_errors.h"
#include "utility/h5_log.h"

#include <string>

namespace h5::detail {

template <class F>
F bindFunction(const SharedLibrary& lib, const char* symbol) {
    return reinterpret_cast<F>(lib.lookup(symbol));
}

// Looked up so that a library without it does not bind, then dropped.
inline void requireSymbol(const SharedLibrary& lib, const char* symbol) { (void)lib.lookup(symbol); }

// The 1.12 name when the library has it, else its 1.10 equivalent.
template <class F>
F bindNewerOrOlder(const SharedLibrary& lib, const char* newer, const char* older, bool* usedNewer = nullptr) {
    if (void* address = lib.tryLookup(newer)) {
        if (usedNewer) *usedNewer = true;
        return reinterpret_cast<F>(address);
    }
    if (void* address = lib.tryLookup(older)) {
        log::fine(std::string("Using ") + older + " in place of " + newer);
        if (usedNewer) *usedNewer = false;
        return reinterpret_cast<F>(address);
    }
    throw SymbolLookupError(newer, "Failed to lookup symbol '" + std::string(newer) + "' (nor '" + older +
                                       "') in " + lib.fileName());
}

[[noreturn]] inline void fail(const std::string& severeLine, const std::string& failureText) {
    log::severe(severeLine);
    throw Error(failureText);
}

// The library's answer when it is not negative; otherwise the failure, logged and thrown
// with the same text.
template <class T>
T checked(T answer, const char* text) {
    if (answer < 0) fail(text, text);
    return answer;
}

}  // namespace h5::detail
