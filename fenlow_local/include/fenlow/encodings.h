#pragma once
// Stored encodings shared with the Fenlow tools: date-time text, UUID text, JSON lists
// of strings and enumerations stored by name.

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fenlow/sql_value.h"

namespace fenlow {

// An instant with microsecond resolution (UTC based).
using DateTime = std::chrono::sys_time<std::chrono::microseconds>;

// The local clock's current time.
DateTime now();
// An instant from UTC calendar fields.
DateTime utcDateTime(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                     unsigned second = 0, unsigned microsecond = 0);
// Whole milliseconds since the epoch, a partial millisecond dropped towards the past.
std::int64_t millisecondsSinceEpoch(DateTime t);
// "2024-01-01 12:00:00.000Z": the text form of an instant inside a row's text form.
std::string dateTimeText(DateTime t);

// Date-time column: "2024-01-01 12:00:00.000", "2024-01-01 12:00:00.000250" (UTC, no zone).
struct SqlAlchemyCompatibleDateTime {
  static constexpr std::string_view sqlType = "TEXT";
  static std::string toSql(DateTime t);
  // Throws FormatError for text outside the read form.
  static DateTime fromSql(std::string_view text);
  // Throws TypeError for a value that is not text.
  static DateTime fromSql(const SqlValue& value);
};

// UUID column: stored as 32 lower-case hex digits, read back in dashed canonical form.
struct UUIDTypeConverter {
  // The canonical dashed lower-case form; throws FormatError when it fails validation.
  static std::string canonical(std::string_view text);
  static std::string toSql(std::string_view text);
  static std::string fromSql(std::string_view stored);
};

// True for a text of exactly 32 hex digits (either case) whose 13th digit is 0-8 and whose
// 17th is 8, 9, a or b, tested after every "-" has been removed.
bool isUuidShaped(std::string_view text);

// Keyword lists: a compact JSON array of strings ("[]" when empty).
struct StringListConverter {
  static std::string toSql(const std::vector<std::string>& list);
  // Throws FormatError for text that is not a JSON array of strings.
  static std::vector<std::string> fromSql(std::string_view stored);
};

enum class LocalFileType { HDF5, HDF5_NETCDF, HDF5_CACHE, NDARRAY, JSON, TEXT, UNKNOWN };
enum class LocalFileStatus { writing, complete, unavailable };
enum class ProcTypes { fenlow, kaplet_client, vardelo };

// Values in declaration order.
inline constexpr std::array<LocalFileType, 7> kLocalFileTypes = {
    LocalFileType::HDF5, LocalFileType::HDF5_NETCDF, LocalFileType::HDF5_CACHE, LocalFileType::NDARRAY,
    LocalFileType::JSON, LocalFileType::TEXT,        LocalFileType::UNKNOWN};
inline constexpr std::array<LocalFileStatus, 3> kLocalFileStatuses = {
    LocalFileStatus::writing, LocalFileStatus::complete, LocalFileStatus::unavailable};
inline constexpr std::array<ProcTypes, 3> kProcTypes = {ProcTypes::fenlow, ProcTypes::kaplet_client,
                                                        ProcTypes::vardelo};

// The stored name ("HDF5_CACHE", "writing", "kaplet_client").
std::string_view enumName(LocalFileType v);
std::string_view enumName(LocalFileStatus v);
std::string_view enumName(ProcTypes v);
// Display text: the prefix "FileType.", "FileStatus." or "ProcTypes." and the name.
std::string enumDisplay(LocalFileType v);
std::string enumDisplay(LocalFileStatus v);
std::string enumDisplay(ProcTypes v);
// From a stored name, case-sensitive; throws ArgumentError for any other text.
template <class E>
E enumFromName(std::string_view name);
template <>
LocalFileType enumFromName<LocalFileType>(std::string_view name);
template <>
LocalFileStatus enumFromName<LocalFileStatus>(std::string_view name);
template <>
ProcTypes enumFromName<ProcTypes>(std::string_view name);

}  // namespace fenlow
