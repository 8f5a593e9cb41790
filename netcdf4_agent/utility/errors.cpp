/*
 * Turns an exception into the text shown to the user, choosing the form by its dynamic type. The
 * pointer overload rethrows to reach the exception object and passes it to the reference overload.
 */
#include "netcdf4_agent/utility/errors.h"

namespace netcdf4_agent {

std::string failureText(const std::exception& failure) {
    if (dynamic_cast<const ArgumentError*>(&failure) != nullptr) {
        return std::string("Invalid argument(s): ") + failure.what();
    }
    if (dynamic_cast<const TextError*>(&failure) != nullptr) return failure.what();
    if (dynamic_cast<const UnimplementedError*>(&failure) != nullptr) return "UnimplementedError";
    return std::string("Exception: ") + failure.what();
}

std::string failureText(const std::exception_ptr& failure) {
    // std::rethrow_exception needs a non-null pointer, so an empty one is answered first.
    if (!failure) return "Exception: unknown failure";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failureText(e);
    } catch (...) {
        return "Exception: unknown failure";
    }
}

}  // namespace netcdf4_agent
