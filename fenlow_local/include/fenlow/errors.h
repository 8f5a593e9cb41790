#pragma once
// Error classes of the local database. Every failure of an operation reaches the
// caller as one of these (or as the action's own exception for the token lock).

#include <stdexcept>
#include <string>

namespace fenlow {

// Base of every error raised by this library.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An error reported by the SQLite engine. what() is the engine's own message,
// e.g. "database is locked" or "UNIQUE constraint failed: files.uuid, files.version_id".
class SqliteError : public Error {
 public:
  SqliteError(int code, int extendedCode, const std::string& message, std::string sql = {})
      : Error(message), code_(code), extendedCode_(extendedCode), sql_(std::move(sql)) {}
  int code() const { return code_; }                  // primary result code (SQLITE_BUSY ...)
  int extendedCode() const { return extendedCode_; }  // extended result code
  const std::string& sql() const { return sql_; }     // statement text (values are always bound)
  bool isBusy() const;                                // SQLITE_BUSY or SQLITE_LOCKED
  bool isConstraint() const;                          // SQLITE_CONSTRAINT

 private:
  int code_;
  int extendedCode_;
  std::string sql_;
};

// A stored or given value does not have the expected form (UUID, date-time, JSON list).
class FormatError : public Error {
 public:
  FormatError(const std::string& message, std::string source)
      : Error(message), source_(std::move(source)) {}
  const std::string& source() const { return source_; }

 private:
  std::string source_;
};

// A stored value has the wrong SQL type (e.g. a date-time that is not text).
class TypeError : public Error {
 public:
  using Error::Error;
};

// An argument outside its domain: an unknown enumeration name, an unknown migration step.
class ArgumentError : public Error {
 public:
  using Error::Error;
};

// A NULL in a NOT NULL column, or a column missing from a result row.
class NullValueError : public Error {
 public:
  using Error::Error;
};

// A value set fails the write check before any SQL runs.
class InvalidDataError : public Error {
 public:
  using Error::Error;
};

// A row looked up by the caller does not exist ("Dataset with id 3 not found").
class NotFoundError : public Error {
 public:
  using Error::Error;
};

// A statement was issued after the database had been closed.
class DatabaseClosedError : public Error {
 public:
  DatabaseClosedError() : Error("The database has been closed") {}
};

// The stored schema version is newer than this program understands.
class SchemaVersionError : public Error {
 public:
  using Error::Error;
};

}  // namespace fenlow
