// Failures of the plot engine. Each kind has its own text form, which is what an error
// result shows to the user.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace netcdf4_agent {

// A bad argument or an invalid plot state. Text form: "Invalid argument(s): " + message.
class ArgumentError : public std::invalid_argument {
  public:
    explicit ArgumentError(const std::string& message) : std::invalid_argument(message) {}
};

// A general failure. Text form: "Exception: " + message.
class EngineError : public std::runtime_error {
  public:
    explicit EngineError(const std::string& message) : std::runtime_error(message) {}
};

// A failure raised with a bare text. Text form: the message itself.
class TextError : public std::runtime_error {
  public:
    explicit TextError(const std::string& message) : std::runtime_error(message) {}
};

// A case the engine does not handle. Text form: "UnimplementedError".
class UnimplementedError : public std::logic_error {
  public:
    UnimplementedError() : std::logic_error("UnimplementedError") {}
};

// The text form of a failure. Exceptions of other layers (the HDF5 reader, the array
// library) count as general failures.
std::string failureText(const std::exception& failure);
std::string failureText(const std::exception_ptr& failure);

}  // namespace netcdf4_agent
