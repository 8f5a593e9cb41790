// The per-thread last-error record, the guard's exception mapping and the
// three last-error exports.
#include "internal.hpp"

#include <new>

namespace quvo {
namespace {

struct LastError {
    quvo_status_t code = QUVO_OK;
    std::string message;
};

// Created on the thread's first use, destroyed when the thread ends.
LastError& record() noexcept {
    // One record per thread: a failure on one thread is not visible from another.
    thread_local LastError r;
    return r;
}

}  // namespace

void set_last_error(quvo_status_t code, std::string_view message) noexcept {
    LastError& r = record();
    // Stored before the text, because assigning the text can throw when memory runs out; the code
    // then survives with an empty message.
    r.code = code;
    try {
        r.message.assign(message.data(), message.size());
    } catch (...) {
        r.message.clear();
    }
}

void clear_last_error_record() noexcept {
    LastError& r = record();
    r.code = QUVO_OK;
    r.message.clear();
}

namespace {

// Joining needs memory. If that fails, the message is recorded without its prefix.
void record_with_prefix(quvo_status_t code, std::string_view prefix, std::string_view message) noexcept {
    if (prefix.empty()) {
        set_last_error(code, message);
        return;
    }
    try {
        std::string text;
        text.reserve(prefix.size() + message.size());
        text.append(prefix).append(message);
        set_last_error(code, text);
    } catch (...) {
        set_last_error(code, message);
    }
}

}  // namespace

// Must be called while an exception is being handled: the bare throw below calls std::terminate
// when there is none.
quvo_status_t record_current_exception(const CatchPolicy& policy) noexcept {
    // libstdc++'s own texts differ from the library's ("std::bad_alloc"), so the
    // standard allocation failures get fixed messages.
    const auto raised = [&](std::string_view message) {
        // An empty message is replaced by the policy's unknown text, which goes out without the
        // prefix.
        const std::string_view text = message.empty() ? policy.unknown : message;
        record_with_prefix(policy.code, message.empty() ? std::string_view{} : policy.prefix, text);
        return policy.code;
    };
    try {
        throw;
    } catch (const Error& e) {
        // An Error brings its own code, so neither the policy's code nor its prefix applies.
        set_last_error(e.code(), e.what());
        return e.code();
    } catch (const IndexError& e) {
        if (policy.index_out_of_bounds) {
            set_last_error(QUVO_ERR_OUT_OF_BOUNDS, e.what());
            return QUVO_ERR_OUT_OF_BOUNDS;
        }
        return raised(e.what());
    } catch (const std::bad_array_new_length&) {
        // bad_array_new_length derives from bad_alloc, so its handler has to come first or this
        // text would never be recorded.
        return raised("bad array new length");
    } catch (const std::bad_alloc&) {
        return raised("bad allocation");
    } catch (const std::exception& e) {
        return raised(e.what());
    } catch (...) {
        return raised({});
    }
}

}  // namespace quvo

extern "C" {

QUVO_API int32_t get_last_error_code(void) { return quvo::record().code; }

// The pointer leads into this thread's record. It stays valid only until the next call that sets
// or clears the record on the same thread, and the caller must not free it.
QUVO_API const char* get_last_error_message(void) { return quvo::record().message.c_str(); }

QUVO_API void clear_last_error(void) { quvo::clear_last_error_record(); }

}  // extern "C"
