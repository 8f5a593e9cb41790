/*
 * Pins the text forms in which dates, UUIDs, string lists and enum values are stored and read
 * back. The converters are called directly, with no database in between, so a failure points at
 * the stored format itself. Writers are compared with exact literals, while readers get a table of
 * accepted spellings and a list of refused ones, because reading is more lenient than writing. The
 * tests share no mutable state and may run in any order.
 */
#include <gtest/gtest.h>

#include "fenlow/encodings.h"
#include "fenlow/errors.h"
#include "fixed_times.h"

using namespace fenlow;
using fenlow_test::kNoon;

TEST(DateTimeEncoding, WritesUtcWithMillisecondsAndOptionalMicroseconds) {
  EXPECT_EQ(SqlAlchemyCompatibleDateTime::toSql(kNoon), "2024-01-01 12:00:00.000");
  // The fraction has three digits when the time falls on a whole millisecond and six otherwise:
  // 250 µs is written .000250, while 7 ms is written .007.
  EXPECT_EQ(SqlAlchemyCompatibleDateTime::toSql(kNoon + std::chrono::microseconds(250)), "2024-01-01 12:00:00.000250");
  EXPECT_EQ(SqlAlchemyCompatibleDateTime::toSql(kNoon + std::chrono::milliseconds(7)), "2024-01-01 12:00:00.007");
  EXPECT_EQ(SqlAlchemyCompatibleDateTime::toSql(utcDateTime(33, 2, 3, 4, 5, 6, 123456)), "0033-02-03 04:05:06.123456");
  // Before the epoch the fields still count forward from midnight.
  EXPECT_EQ(SqlAlchemyCompatibleDateTime::toSql(utcDateTime(1969, 12, 31, 23, 59, 59, 999999)),
            "1969-12-31 23:59:59.999999");
}

TEST(DateTimeEncoding, WrittenFormReadsBackExactly) {
  for (DateTime t : {kNoon, kNoon + std::chrono::microseconds(250), utcDateTime(1969, 12, 31, 23, 59, 59, 999999),
                     utcDateTime(2999, 12, 31, 0, 0, 0, 1000)}) {
    // The string returned by toSql lives until the end of this full expression, so the view into
    // it stays valid while fromSql reads.
    EXPECT_EQ(SqlAlchemyCompatibleDateTime::fromSql(std::string_view(SqlAlchemyCompatibleDateTime::toSql(t))), t);
  }
}

TEST(DateTimeEncoding, ReadsTheAcceptedForms) {
  struct Case {
    const char* text;
    DateTime expected;
  };
  // Digits past the sixth are cut, not rounded: .123456789 becomes 123456 µs, where rounding would
  // give 123457. Left-out minutes or seconds count as zero, and a comma serves as well as a point.
  const Case cases[] = {
      {"2024-01-01 12:00:00", kNoon},
      {"2024-01-01T12:00:00.5", kNoon + std::chrono::milliseconds(500)},
      {"2024-01-01 12:00:00.123456789", kNoon + std::chrono::microseconds(123456)},
      {"2024-01-01 12:00:00,25", kNoon + std::chrono::milliseconds(250)},
      {"20240101 120000", kNoon},
      {"2024-01-01 12", kNoon},
      {"2024-01-01 12:30", kNoon + std::chrono::minutes(30)},
      {"+002024-01-01 12:00:00.000", kNoon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SqlAlchemyCompatibleDateTime::fromSql(std::string_view(c.text)), c.expected);
  }
}

TEST(DateTimeEncoding, RefusesZonesBareDatesAndOtherText) {
  // Fields out of range are refused instead of carried over, so 30 February does not become 1
  // March. A point with no digits after it and a doubled space fail too.
  for (const char* text : {"2024-01-01", "2024-01-01 12:00:00+01:00", "2024-01-01 12:00:00Z", "", "yesterday",
                           "2024-01-01 12:00:00.", "2024-13-01 12:00:00", "2024-02-30 12:00:00",
                           "2024-01-01 25:00:00", "2024-01-01  12:00:00"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(SqlAlchemyCompatibleDateTime::fromSql(std::string_view(text)), FormatError);
  }
  // A value of the wrong storage type raises TypeError, which keeps it apart from text that cannot
  // be parsed.
  EXPECT_THROW(SqlAlchemyCompatibleDateTime::fromSql(SqlValue(std::int64_t(5))), TypeError);
}

TEST(DateTimeEncoding, JsonMillisecondsDropPartialMillisecondTowardsThePast) {
  EXPECT_EQ(millisecondsSinceEpoch(DateTime(std::chrono::microseconds(1999))), 1);
  // Rounding goes down, not towards zero: -1 µs belongs to millisecond -1, where plain integer
  // division would give 0.
  EXPECT_EQ(millisecondsSinceEpoch(DateTime(std::chrono::microseconds(-1))), -1);
  // This text ends in Z, which fromSql refuses, so the two text forms are not interchangeable.
  EXPECT_EQ(dateTimeText(kNoon + std::chrono::microseconds(250)), "2024-01-01 12:00:00.000250Z");
}

TEST(UuidEncoding, StoresUndashedLowerCaseAndReadsDashed) {
  // Both spellings of one id must give the same 32 characters, or equal ids would differ when
  // compared as stored text.
  EXPECT_EQ(UUIDTypeConverter::toSql("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"), "6ba7b8109dad11d180b400c04fd430c8");
  EXPECT_EQ(UUIDTypeConverter::toSql("6ba7b8109dad11d180b400c04fd430c8"), "6ba7b8109dad11d180b400c04fd430c8");
  EXPECT_EQ(UUIDTypeConverter::fromSql("6ba7b8109dad11d180b400c04fd430c8"), "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST(UuidEncoding, CanonicalFormScansHexPairs) {
  EXPECT_EQ(UUIDTypeConverter::toSql(""), std::string(32, '0'));
  // The only hex letters here stand alone, so no pair is found and sixteen zero bytes result. That
  // all-zero id is accepted although its variant digit is 0.
  EXPECT_EQ(UUIDTypeConverter::toSql("no hex here!"), std::string(32, '0'));
  // The all-f id is let through as well, although version digit f is refused in an ordinary id.
  EXPECT_EQ(UUIDTypeConverter::toSql("ffffffff-ffff-ffff-ffff-ffffffffffff"), std::string(32, 'f'));
  // Extra pairs after 16 bytes are ignored; lone digits between separators are skipped.
  EXPECT_EQ(UUIDTypeConverter::toSql("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}-aabb"),
            "6ba7b8109dad11d180b400c04fd430c8");
}

TEST(UuidEncoding, ValidationMessages) {
  try {
    UUIDTypeConverter::toSql("6ba7b810-9dad-11d1-c0b4-00c04fd430c8");  // variant c
    // Without this line a call that throws nothing would let the test pass.
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("RFC 4122"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Microsoft GUID"), std::string::npos);
    // The error carries the input as it was given, dashes included, not the undashed form built
    // from it.
    EXPECT_EQ(e.source(), "6ba7b810-9dad-11d1-c0b4-00c04fd430c8");
  }
  try {
    UUIDTypeConverter::toSql("6ba7b810-9dad-f1d1-80b4-00c04fd430c8");  // version f
    FAIL() << "accepted";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "The provided UUID is invalid.");
  }
  // Partial input is padded with zero bytes, whose variant digit 0 is refused.
  EXPECT_THROW(UUIDTypeConverter::toSql("abcd"), FormatError);
}

TEST(UuidEncoding, UuidShapedText) {
  // Unlike toSql, which skips separators and pads short input, this check wants the whole text to
  // fit: a leading space or a lost digit is enough to fail.
  EXPECT_TRUE(isUuidShaped("6BA7B810-9DAD-11D1-80B4-00C04FD430C8"));
  EXPECT_TRUE(isUuidShaped("6ba7b8109dad11d1b0b400c04fd430c8"));
  EXPECT_FALSE(isUuidShaped("6ba7b8109dad91d180b400c04fd430c8"));  // version 9
  EXPECT_FALSE(isUuidShaped("6ba7b8109dad11d1c0b400c04fd430c8"));  // variant c
  EXPECT_FALSE(isUuidShaped("6ba7b8109dad11d180b400c04fd430c"));   // 31 digits
  EXPECT_FALSE(isUuidShaped(" 6ba7b8109dad11d180b400c04fd430c8"));
}

TEST(StringListEncoding, CompactJsonKeepingOrderAndDuplicates) {
  const std::vector<std::string> list = {"cal", "qubit", "cal"};
  EXPECT_EQ(StringListConverter::toSql(list), R"(["cal","qubit","cal"])");
  EXPECT_EQ(StringListConverter::fromSql(StringListConverter::toSql(list)), list);
  EXPECT_EQ(StringListConverter::toSql({}), "[]");
  EXPECT_EQ(StringListConverter::toSql({"Ä \"x\""}), R"(["Ä \"x\""])");
  EXPECT_EQ(StringListConverter::fromSql("[ \"a\" ,\n \"b\" ]"), (std::vector<std::string>{"a", "b"}));
  // One element that is not a string, such as 1 or null, refuses the whole list; it is neither
  // converted nor dropped.
  for (const char* bad : {"", "{}", "[1]", "[\"a\", null]", "[\"a\"", "\"a\""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StringListConverter::fromSql(bad), FormatError);
  }
}

TEST(EnumEncoding, NamesPrefixesAndStrictReading) {
  EXPECT_EQ(enumName(LocalFileType::HDF5_CACHE), "HDF5_CACHE");
  EXPECT_EQ(enumFromName<LocalFileType>("HDF5_CACHE"), LocalFileType::HDF5_CACHE);
  // Names must match in full and in case, and a mismatch is an ArgumentError, not the FormatError
  // of the text converters.
  EXPECT_THROW(enumFromName<LocalFileType>("hdf5"), ArgumentError);
  EXPECT_THROW(enumFromName<LocalFileStatus>("Complete"), ArgumentError);
  // The display prefix is not simply the C++ type name: Local is dropped for file types and
  // statuses, while ProcTypes keeps its name.
  EXPECT_EQ(enumDisplay(LocalFileType::NDARRAY), "FileType.NDARRAY");
  EXPECT_EQ(enumDisplay(LocalFileStatus::writing), "FileStatus.writing");
  EXPECT_EQ(enumDisplay(ProcTypes::kaplet_client), "ProcTypes.kaplet_client");
  for (auto v : kLocalFileTypes) EXPECT_EQ(enumFromName<LocalFileType>(enumName(v)), v);
  for (auto v : kLocalFileStatuses) EXPECT_EQ(enumFromName<LocalFileStatus>(enumName(v)), v);
  for (auto v : kProcTypes) EXPECT_EQ(enumFromName<ProcTypes>(enumName(v)), v);
  // Fixing one position makes a reordering of the list show up here; the round trips above would
  // not notice it.
  EXPECT_EQ(enumName(kLocalFileTypes[3]), "NDARRAY");
}
