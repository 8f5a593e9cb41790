#pragma once
// Failures of the record engine. Every class derives from wire::Error.
//
// The registry wraps every DecodeFailure raised while a value is decoded into a
// DeserializationError naming the declared type; FormatError (an unparsable
// date-time) and StateError (a missing codec or builder factory) pass unwrapped.

#include <stdexcept>
#include <string>

namespace wire {

class Error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Failures that the registry wraps at every decoding level.
class DecodeFailure : public Error {
  public:
    using Error::Error;
};

// A JSON value of the wrong kind, or a value that does not fit its declared type.
class TypeError : public DecodeFailure {
  public:
    using DecodeFailure::DecodeFailure;
};

// An argument that is not accepted; `name()` is the argument's name when there is one
// ("dateTime" for a date-time that is not in UTC), empty otherwise.
class InvalidArgument : public DecodeFailure {
  public:
    explicit InvalidArgument(const std::string& message, std::string name = {})
        : DecodeFailure(message), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

class UnsupportedOperation : public DecodeFailure {
  public:
    using DecodeFailure::DecodeFailure;
};

// Raised by a builder's build().
class BuildError : public DecodeFailure {
  public:
    BuildError(const std::string& message, std::string record, std::string field)
        : DecodeFailure(message), record_(std::move(record)), field_(std::move(field)) {}
    const std::string& record() const { return record_; }
    const std::string& field() const { return field_; }

  private:
    std::string record_;
    std::string field_;
};

// Tried to construct class "R" with null for non-nullable field "f".
class RequiredFieldError : public BuildError {
  public:
    RequiredFieldError(const std::string& record, const std::string& field)
        : BuildError("Tried to construct class \"" + record +
                         "\" with null for non-nullable field \"" + field + "\".",
                     record, field) {}
};

// Tried to build class "R" but nested builder for field "f" threw: <cause>
class NestedFieldError : public BuildError {
  public:
    NestedFieldError(const std::string& record, const std::string& field, const std::string& cause)
        : BuildError("Tried to build class \"" + record + "\" but nested builder for field \"" +
                         field + "\" threw: " + cause,
                     record, field),
          cause_(cause) {}
    const std::string& cause() const { return cause_; }

  private:
    std::string cause_;
};

// Deserializing to 'T' failed due to: <cause>
class DeserializationError : public DecodeFailure {
  public:
    DeserializationError(const std::string& type, const std::string& cause)
        : DecodeFailure("Deserializing to '" + type + "' failed due to: " + cause),
          type_(type),
          cause_(cause) {}
    const std::string& type() const { return type_; }
    const std::string& cause() const { return cause_; }

  private:
    std::string type_;
    std::string cause_;
};

// A text that does not parse (date-times, dates, JSON text).
class FormatError : public Error {
  public:
    explicit FormatError(const std::string& message, std::string input = {})
        : Error(message), input_(std::move(input)) {}
    const std::string& input() const { return input_; }

  private:
    std::string input_;
};

// A registry that lacks what a type needs, or an engine used against its rules.
class StateError : public Error {
  public:
    using Error::Error;
};

}  // namespace wire
