/*
 * Converts between in-memory values and the text stored in the database: date-times, UUIDs, string
 * lists and enum names. Date-times are split into calendar fields for writing, and on reading pass
 * through a parser that checks only the form before fromSql checks the ranges. UUIDs are reduced
 * to one canonical spelling in both directions. Text that cannot be converted raises FormatError,
 * while an unknown enum name raises ArgumentError.
 */
#include "fenlow/encodings.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "fenlow/errors.h"

namespace fenlow {

using namespace std::chrono;

// Cut to microseconds, the finest step the text form can hold.
DateTime now() { return time_point_cast<microseconds>(system_clock::now()); }

DateTime utcDateTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second,
                     unsigned microsecond) {
  const sys_days d{std::chrono::year(year) / std::chrono::month(month) / std::chrono::day(day)};
  // The time parts are added as durations, so hour 24 gives midnight of the next day. The date
  // itself must be a real calendar date.
  return DateTime(d) + hours(hour) + minutes(minute) + seconds(second) + microseconds(microsecond);
}

std::int64_t millisecondsSinceEpoch(DateTime t) {
  // Rounds towards the past, so one microsecond before 1970 gives -1 and not 0.
  return floor<milliseconds>(t).time_since_epoch().count();
}

namespace {

struct Fields {
  int year;
  unsigned month, day, hour, minute, second;
  std::int64_t micro;
};

Fields split(DateTime t) {
  // Flooring keeps the rest non-negative before 1970 too: -1 microsecond becomes 1969-12-31 with a
  // rest of 86399999999, which is 23:59:59.999999.
  const auto dp = floor<days>(t);
  const year_month_day ymd{dp};
  const auto rest = t - dp;  // 0 .. 1 day
  const auto us = rest.count();
  Fields f;
  f.year = int(ymd.year());
  f.month = unsigned(ymd.month());
  f.day = unsigned(ymd.day());
  f.hour = unsigned(us / 3600000000LL);
  // Each unit is the total count reduced modulo 60. For 3725000004 microseconds the hour is 1, the
  // minute 62 % 60 = 2, the second 3725 % 60 = 5 and micro 4.
  f.minute = unsigned(us / 60000000LL % 60);
  f.second = unsigned(us / 1000000LL % 60);
  f.micro = us % 1000000LL;
  return f;
}

// Years 0 to 9999 take four digits; others take a sign and six digits, so 12345 gives "+012345"
// and -44 gives "-000044".
std::string yearText(int year) {
  char buf[16];
  if (year >= 0 && year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d", year);
  } else {
    std::snprintf(buf, sizeof buf, "%c%06d", year < 0 ? '-' : '+', year < 0 ? -year : year);
  }
  return buf;
}

std::string formatDateTime(DateTime t, char separator, bool zone) {
  const Fields f = split(t);
  char buf[64];
  // Milliseconds are printed even when zero, the last three digits only when they are not: 120000
  // microseconds end in ".120" and 120045 in ".120045".
  const int ms = int(f.micro / 1000), us = int(f.micro % 1000);
  int n = std::snprintf(buf, sizeof buf, "%s-%02u-%02u%c%02u:%02u:%02u.%03d", yearText(f.year).c_str(), f.month,
                        f.day, separator, f.hour, f.minute, f.second, ms);
  std::string out(buf, std::size_t(n));
  if (us != 0) {
    std::snprintf(buf, sizeof buf, "%03d", us);
    out += buf;
  }
  if (zone) out += 'Z';
  return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a date, a space or T, and at least an hour. The hyphens and colons may be left out. Only
// the form is checked, so month 13 passes here and is refused later by fromSql.
class DateTimeParser {
 public:
  explicit DateTimeParser(std::string_view s) : s_(s) {}

  bool parse(Fields& out) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < s_.size() && (s_[pos] == '+' || s_[pos] == '-')) {
      negative = s_[pos] == '-';
      ++pos;
    }
    // Without hyphens the digit run holds month and day as well. For "20240131 10" the run is 8: a
    // six-digit year leaves month 31 and no day, a five-digit one leaves month 13 and a broken
    // day, and four digits give 2024-01-31. A run shorter than four skips the loop and fails.
    std::size_t run = 0;
    while (pos + run < s_.size() && isDigit(s_[pos + run])) ++run;
    // The year takes 4 to 6 digits; try the longest first, as a backtracking match would.
    for (std::size_t len = std::min<std::size_t>(6, run); len >= 4; --len) {
      Fields f{};
      if (parseAfterYear(pos + len, f)) {
        f.year = number(pos, len);
        if (negative) f.year = -f.year;
        out = f;
        return true;
      }
    }
    return false;
  }

 private:
  // The caller has already checked that these are digits, and at most six are read, so the int
  // cannot overflow.
  int number(std::size_t pos, std::size_t len) const {
    int v = 0;
    for (std::size_t i = 0; i < len; ++i) v = v * 10 + (s_[pos + i] - '0');
    return v;
  }
  bool twoDigits(std::size_t pos) const { return pos + 2 <= s_.size() && isDigit(s_[pos]) && isDigit(s_[pos + 1]); }

  bool parseAfterYear(std::size_t pos, Fields& f) const {
    if (pos < s_.size() && s_[pos] == '-') ++pos;
    if (!twoDigits(pos)) return false;
    f.month = unsigned(number(pos, 2));
    pos += 2;
    if (pos < s_.size() && s_[pos] == '-') ++pos;
    if (!twoDigits(pos)) return false;
    f.day = unsigned(number(pos, 2));
    pos += 2;
    // A bare date is refused: a separator and a time must follow.
    if (pos >= s_.size() || (s_[pos] != ' ' && s_[pos] != 'T')) return false;
    ++pos;
    if (!twoDigits(pos)) return false;
    f.hour = unsigned(number(pos, 2));
    pos += 2;
    // The text may end after the hour, the minute or the second; the parts left out stay zero
    // because parse passes in a zeroed Fields.
    if (pos == s_.size()) return true;
    if (s_[pos] == ':') ++pos;
    if (!twoDigits(pos)) return false;
    f.minute = unsigned(number(pos, 2));
    pos += 2;
    if (pos == s_.size()) return true;
    if (s_[pos] == ':') ++pos;
    if (!twoDigits(pos)) return false;
    f.second = unsigned(number(pos, 2));
    pos += 2;
    if (pos == s_.size()) return true;
    // After the seconds only a fraction may follow, so text ending in Z or an offset is refused,
    // including what dateTimeText writes.
    if (s_[pos] != '.' && s_[pos] != ',') return false;
    ++pos;
    const std::size_t start = pos;
    while (pos < s_.size() && isDigit(s_[pos])) ++pos;
    if (pos == start || pos != s_.size()) return false;
    std::int64_t micro = 0;
    // Pads the fraction to six digits and drops any beyond: ".5" gives 500000 and ".1234567" gives
    // 123456.
    for (std::size_t i = 0; i < 6; ++i) {
      micro = micro * 10 + (start + i < pos ? s_[start + i] - '0' : 0);
    }
    f.micro = micro;
    return true;
  }

  std::string_view s_;
};

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that passed isHex.
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::string dateTimeText(DateTime t) { return formatDateTime(t, ' ', true); }

std::string SqlAlchemyCompatibleDateTime::toSql(DateTime t) { return formatDateTime(t, ' ', false); }

DateTime SqlAlchemyCompatibleDateTime::fromSql(std::string_view text) {
  Fields f{};
  if (!DateTimeParser(text).parse(f)) {
    throw FormatError("Invalid date-time text: " + std::string(text), std::string(text));
  }
  const year_month_day ymd{std::chrono::year(f.year), std::chrono::month(f.month), std::chrono::day(f.day)};
  // The year is tested as an int because std::chrono::year has no specified value outside -32767
  // to 32767. ymd.ok() refuses days such as 30 February.
  if (f.year < -32767 || f.year > 32767 || !ymd.ok() || f.hour > 23 || f.minute > 59 || f.second > 59) {
    throw FormatError("Date-time out of range: " + std::string(text), std::string(text));
  }
  return DateTime(sys_days(ymd)) + hours(f.hour) + minutes(f.minute) + seconds(f.second) + microseconds(f.micro);
}

DateTime SqlAlchemyCompatibleDateTime::fromSql(const SqlValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) return fromSql(std::string_view(*s));
  throw TypeError("A stored date-time must be text");
}

// Gives the lower-case form with hyphens, whatever the case or punctuation of the input.
std::string UUIDTypeConverter::canonical(std::string_view text) {
  unsigned char bytes[16] = {};
  std::size_t found = 0;
  // Takes hex digits in pairs and steps over a character where no pair starts, which skips hyphens
  // and braces. It stops at 16 bytes, and bytes not reached stay zero.
  for (std::size_t i = 0; i + 1 < text.size() && found < 16;) {
    if (isHex(text[i]) && isHex(text[i + 1])) {
      bytes[found++] = static_cast<unsigned char>(hexValue(text[i]) * 16 + hexValue(text[i + 1]));
      i += 2;
    } else {
      ++i;
    }
  }
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int b = 0; b < 16; ++b) {
    if (b == 4 || b == 6 || b == 8 || b == 10) out += '-';
    out += digits[bytes[b] >> 4];
    out += digits[bytes[b] & 15];
  }
  // These two values carry no valid variant digit, so they must return before the checks below.
  if (out == "00000000-0000-0000-0000-000000000000" || out == "ffffffff-ffff-ffff-ffff-ffffffffffff") return out;
  const char version = out[14];  // 13th hex digit
  const char variant = out[19];  // 17th hex digit
  const bool versionOk = version >= '0' && version <= '8';
  const bool variantOk = variant == '8' || variant == '9' || variant == 'a' || variant == 'b';
  if (versionOk && variantOk) return out;
  if (versionOk) {
    throw FormatError("The provided UUID is not RFC 4122 compliant; it looks like a Microsoft GUID.", out);
  }
  throw FormatError("The provided UUID is invalid.", out);
}

std::string UUIDTypeConverter::toSql(std::string_view text) {
  // Stored form is 32 digits without hyphens; fromSql puts the hyphens back.
  std::string c = canonical(text);
  std::string out;
  out.reserve(32);
  for (char ch : c)
    if (ch != '-') out += ch;
  return out;
}

std::string UUIDTypeConverter::fromSql(std::string_view stored) { return canonical(stored); }

// Stricter than canonical about length: once hyphens are dropped, exactly 32 hex digits must
// remain. It also refuses the two special values canonical lets through, as their variant digit
// does not fit.
bool isUuidShaped(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != '-') s += c;
  if (s.size() != 32) return false;
  for (char c : s)
    if (!isHex(c)) return false;
  const char v = s[12], r = s[16];
  return v >= '0' && v <= '8' && (r == '8' || r == '9' || r == 'a' || r == 'b' || r == 'A' || r == 'B');
}

std::string StringListConverter::toSql(const std::vector<std::string>& list) {
  return nlohmann::json(list).dump();
}

std::vector<std::string> StringListConverter::fromSql(std::string_view stored) {
  // The last argument makes the parser return a discarded value instead of throwing, so broken
  // JSON is reported as FormatError like the other cases.
  nlohmann::json j = nlohmann::json::parse(stored, nullptr, false);
  if (j.is_discarded() || !j.is_array()) {
    throw FormatError("Stored keyword list is not a JSON array", std::string(stored));
  }
  std::vector<std::string> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (!e.is_string()) throw FormatError("Stored keyword list holds a value that is not text", std::string(stored));
    out.push_back(e.get<std::string>());
  }
  return out;
}

namespace {
// The position in each array is the enum's numeric value, in both directions, so the order must
// match the enumerators.
constexpr std::array<std::string_view, 7> kFileTypeNames = {"HDF5", "HDF5_NETCDF", "HDF5_CACHE", "NDARRAY",
                                                            "JSON", "TEXT",        "UNKNOWN"};
constexpr std::array<std::string_view, 3> kFileStatusNames = {"writing", "complete", "unavailable"};
constexpr std::array<std::string_view, 3> kProcTypeNames = {"fenlow", "kaplet_client", "vardelo"};

// The comparison is case-sensitive, and the index of the match is cast to the enum.
template <class E, std::size_t N>
E lookup(std::string_view name, const std::array<std::string_view, N>& names, const char* enumName) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  throw ArgumentError(std::string("No enum value with that name: \"") + std::string(name) + "\" in " + enumName);
}
}  // namespace

// at() throws std::out_of_range for a value with no name in the table.
std::string_view enumName(LocalFileType v) { return kFileTypeNames.at(std::size_t(v)); }
std::string_view enumName(LocalFileStatus v) { return kFileStatusNames.at(std::size_t(v)); }
std::string_view enumName(ProcTypes v) { return kProcTypeNames.at(std::size_t(v)); }
std::string enumDisplay(LocalFileType v) { return "FileType." + std::string(enumName(v)); }
std::string enumDisplay(LocalFileStatus v) { return "FileStatus." + std::string(enumName(v)); }
std::string enumDisplay(ProcTypes v) { return "ProcTypes." + std::string(enumName(v)); }

template <>
LocalFileType enumFromName<LocalFileType>(std::string_view name) {
  return lookup<LocalFileType>(name, kFileTypeNames, "LocalFileType");
}
template <>
LocalFileStatus enumFromName<LocalFileStatus>(std::string_view name) {
  return lookup<LocalFileStatus>(name, kFileStatusNames, "LocalFileStatus");
}
template <>
ProcTypes enumFromName<ProcTypes>(std::string_view name) {
  return lookup<ProcTypes>(name, kProcTypeNames, "ProcTypes");
}

}  // namespace fenlow
