/*
 * Reads ISO-8601 text into DateTime and Date values and writes them back as text. A DateTime is a
 * count of microseconds since 1970-01-01 UTC, plus a flag that says whether civil() splits it in
 * UTC or in the machine's time zone. Parsing goes through parseIsoParts(), which checks the text
 * and yields civil parts and an offset; utcMicros() or localMicros() then turns the parts into the
 * count. UTC dates are computed here by day arithmetic, while local time goes through the C
 * library.
 */
#include <chrono>
#include <cstdio>
#include <ctime>

#include "internal.hpp"
#include "wire/values.hpp"

namespace wire {

namespace detail {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080;
    // 4 * 146097 + 135080 - 719468 gives 0.
    y -= m <= 2;
    // Shifting negative years by 399 makes the division round down, so yoe stays within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

namespace {

// Undoes daysFromCivil() with the same March-based years in eras of 146097 days. Day 0 gives doe
// 135080, yoe 369, doy 306 and mp 10, hence January 1, and the last line moves the year from 1969
// to 1970.
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

// Plain division rounds toward zero, which would put times before 1970 in the wrong second or day:
// -1 / 86400 is 0, while floorDiv(-1, 86400) is -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

std::int64_t utcMicros(const CivilTime& c) {
    std::int64_t days =
        daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
    return ((days * 24 + c.hour) * 60 + c.minute) * 60'000'000LL + c.second * 1'000'000LL +
           c.microsecond;
}

std::int64_t localMicros(const CivilTime& c) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // A negative value leaves it to mktime() to work out whether daylight saving time applies at
    // that moment.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    // std::tm has no place for fractions of a second, so the microseconds join after the
    // conversion.
    return static_cast<std::int64_t>(t) * 1'000'000LL + c.microsecond;
}

struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool atEnd() const { return i >= s.size(); }
    // The '\0' at the end lets accept() and isDigit() fail there without bounds checks of their
    // own.
    char peek() const { return atEnd() ? '\0' : s[i]; }
    bool accept(char c) {
        if (peek() == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Takes exactly n digits or nothing: on failure neither out nor the position changes.
    bool digits(std::size_t n, int& out) {
        if (i + n > s.size()) return false;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            char c = s[i + k];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        out = v;
        i += n;
        return true;
    }
    bool isDigit() const { return peek() >= '0' && peek() <= '9'; }
};

[[noreturn]] void invalid(std::string_view text) {
    throw FormatError("Invalid date format", std::string(text));
}

}  // namespace

bool validCivilDate(int y, int m, int d) {
    // The month is checked first because daysInMonth() uses it as an array index.
    return m >= 1 && m <= 12 && d >= 1 && d <= daysInMonth(y, m);
}

IsoParts parseIsoParts(std::string_view text) {
    Cursor c{text};
    IsoParts p;
    CivilTime& t = p.civil;
    int sign = 1;
    // A signed year needs six digits, the form formatted() writes for years outside 0 to 9999.
    if (c.peek() == '+' || c.peek() == '-') {
        sign = c.peek() == '-' ? -1 : 1;
        ++c.i;
        if (!c.digits(6, t.year)) invalid(text);
    } else {
        // Dashed dates may carry a shorter year, as they are written ("999-01-02"); the
        // compact form needs all four digits to tell the year from the month.
        std::size_t run = 0;
        while (c.i + run < text.size() && text[c.i + run] >= '0' && text[c.i + run] <= '9') ++run;
        const bool dashedShort = run >= 1 && run < 4 && c.i + run < text.size() && text[c.i + run] == '-';
        if (!c.digits(dashedShort ? run : 4, t.year)) invalid(text);
    }
    t.year *= sign;
    // A dash after the year makes the one after the month compulsory: "2024-01-02" and "20240102"
    // pass, "2024-0102" does not.
    bool dashed = c.accept('-');
    if (!c.digits(2, t.month)) invalid(text);
    if (dashed && !c.accept('-')) invalid(text);
    if (!c.digits(2, t.day)) invalid(text);
    if (!validCivilDate(t.year, t.month, t.day)) invalid(text);
    if (c.atEnd()) return p;
    if (!(c.accept('T') || c.accept('t') || c.accept(' '))) invalid(text);
    if (!c.digits(2, t.hour)) invalid(text);
    bool colon = c.accept(':');
    if (c.isDigit()) {
        if (!c.digits(2, t.minute)) invalid(text);
        // The style chosen after the hour holds for the seconds too: "12:30:45" and "123045" are
        // read in full, but in "12:3045" the "45" is left over and rejected as a bad zone.
        if (colon ? c.accept(':') : c.isDigit()) {
            if (!c.digits(2, t.second)) invalid(text);
            if (c.accept('.') || c.accept(',')) {
                if (!c.isDigit()) invalid(text);
                int scale = 100000;
                while (c.isDigit()) {
                    // The first digit counts 100000 microseconds, so ".5" gives 500000. After six
                    // digits scale is 0, and further digits are consumed but add nothing.
                    t.microsecond += (c.peek() - '0') * scale;
                    scale /= 10;
                    ++c.i;
                }
            }
        }
    } else if (colon) {
        invalid(text);
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) invalid(text);
    if (!c.atEnd()) {
        c.accept(' ');
        if (c.accept('Z') || c.accept('z')) {
            p.hasZone = true;
        } else if (c.peek() == '+' || c.peek() == '-') {
            int zs = c.peek() == '-' ? -1 : 1;
            ++c.i;
            int hh = 0, mm = 0;
            if (!c.digits(2, hh)) invalid(text);
            c.accept(':');
            if (!c.atEnd() && !c.digits(2, mm)) invalid(text);
            if (hh > 23 || mm > 59) invalid(text);
            p.hasZone = true;
            // "+05:30" and "+0530" both give 330, "+05" gives 300 and "-05:30" gives -330.
            p.offsetMinutes = zs * (hh * 60 + mm);
        } else {
            invalid(text);
        }
    }
    if (!c.atEnd()) invalid(text);
    return p;
}

}  // namespace detail

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second,
                       int microsecond) {
    return DateTime(detail::utcMicros({year, month, day, hour, minute, second, microsecond}), true);
}

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second,
                         int microsecond) {
    return DateTime(detail::localMicros({year, month, day, hour, minute, second, microsecond}),
                    false);
}

DateTime DateTime::nowUtc() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return DateTime(std::chrono::duration_cast<std::chrono::microseconds>(now).count(), true);
}

DateTime DateTime::parseIso8601(std::string_view text) {
    detail::IsoParts p = detail::parseIsoParts(text);
    // Text without a zone is read as local time, yet the result is flagged UTC just like zoned
    // text.
    if (!p.hasZone) return DateTime(detail::localMicros(p.civil), true);
    // Local time runs ahead of UTC by a positive offset, so it is subtracted: 01:00+02:00 is 23:00
    // UTC of the day before.
    return DateTime(detail::utcMicros(p.civil) - std::int64_t(p.offsetMinutes) * 60'000'000LL,
                    true);
}

CivilTime DateTime::civil() const {
    CivilTime c;
    // Rounding down keeps the parts positive before 1970: -1 microsecond gives secs -1,
    // microsecond 999999 and day -1, that is 1969-12-31 23:59:59.999999.
    std::int64_t secs = detail::floorDiv(micros_, 1'000'000);
    c.microsecond = static_cast<int>(micros_ - secs * 1'000'000);
    if (utc_) {
        std::int64_t days = detail::floorDiv(secs, 86400);
        auto rest = static_cast<int>(secs - days * 86400);
        detail::civilFromDays(days, c.year, c.month, c.day);
        c.hour = rest / 3600;
        c.minute = rest / 60 % 60;
        c.second = rest % 60;
    } else {
        std::time_t t = static_cast<std::time_t>(secs);
        std::tm tm{};
        localtime_r(&t, &tm);
        c.year = tm.tm_year + 1900;
        c.month = tm.tm_mon + 1;
        c.day = tm.tm_mday;
        c.hour = tm.tm_hour;
        c.minute = tm.tm_min;
        c.second = tm.tm_sec;
    }
    return c;
}

namespace {

std::string formatted(const DateTime& dt, char separator) {
    CivilTime c = dt.civil();
    char buf[64];
    int n;
    if (c.year >= 0 && c.year <= 9999)
        n = std::snprintf(buf, sizeof buf, "%04d", c.year);
    else
        n = std::snprintf(buf, sizeof buf, "%c%06d", c.year < 0 ? '-' : '+',
                          c.year < 0 ? -c.year : c.year);
    std::string out(buf, static_cast<std::size_t>(n));
    n = std::snprintf(buf, sizeof buf, "-%02d-%02d%c%02d:%02d:%02d.%03d", c.month, c.day, separator,
                      c.hour, c.minute, c.second, c.microsecond / 1000);
    out.append(buf, static_cast<std::size_t>(n));
    // Milliseconds are printed even when zero, the last three digits just when they are not:
    // 120000 gives ".120" and 1500 gives ".001500".
    if (c.microsecond % 1000) {
        n = std::snprintf(buf, sizeof buf, "%03d", c.microsecond % 1000);
        out.append(buf, static_cast<std::size_t>(n));
    }
    if (dt.isUtc()) out += 'Z';
    return out;
}

}  // namespace

std::string DateTime::toIso8601() const {
    return formatted(*this, 'T');
}
std::string DateTime::textForm() const {
    return formatted(*this, ' ');
}

Date::Date(int year, int month, int day) : year_(year), month_(month), day_(day) {
    if (!detail::validCivilDate(year, month, day))
        throw InvalidArgument("Not a calendar date: " + std::to_string(year) + "-" +
                              std::to_string(month) + "-" + std::to_string(day));
}

Date Date::parse(std::string_view text) {
    detail::IsoParts p = detail::parseIsoParts(text);
    // Without a zone the date is taken as written and the time of day dropped. With one, the UTC
    // date counts: "2024-01-02T01:00+02:00" gives 2024-01-01.
    if (!p.hasZone) return Date(p.civil.year, p.civil.month, p.civil.day);
    DateTime utc = DateTime::fromMicrosUtc(detail::utcMicros(p.civil) -
                                           std::int64_t(p.offsetMinutes) * 60'000'000LL);
    CivilTime c = utc.civil();
    return Date(c.year, c.month, c.day);
}

std::string Date::toString() const {
    char buf[32];
    // The year unpadded, as the REST frame writes dates: 999-01-02.
    int n = std::snprintf(buf, sizeof buf, "%d-%02d-%02d", year_, month_, day_);
    return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace wire
