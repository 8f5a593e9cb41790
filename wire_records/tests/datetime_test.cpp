// Date-times and dates: ISO-8601 texts, local time under a pinned zone, text forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "fixture_kinds.hpp"

namespace {

// Central European time without depending on installed zone files.
class PinnedZone : public ::testing::Test {
  protected:
    // TZ belongs to the whole process, so its old value is copied before it is overwritten. hadTz_
    // tells an unset variable from an empty one, which TearDown has to restore differently.
    void SetUp() override {
        const char* old = std::getenv("TZ");
        if (old) saved_ = old;
        hadTz_ = old != nullptr;
        // POSIX counts offsets westward, so CET-1 lies one hour ahead of UTC. Summer time runs
        // from the last Sunday in March to the last Sunday in October.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        // Without this call the C library could go on using the pinned zone in later tests.
        tzset();
    }

  private:
    std::string saved_;
    bool hadTz_ = false;
};

}  // namespace

TEST_F(PinnedZone, ParsesIsoTextsIntoUtc) {
    // A negative offset is added: 10:20:30-0130 becomes 11:50:30. A seventh fraction digit is cut
    // off, not rounded. A bare date means local midnight, which in winter is 23:00 UTC on the day
    // before.
    struct Case {
        const char* in;
        const char* iso;
    } cases[] = {
        {"2024-01-15T10:20:30Z", "2024-01-15T10:20:30.000Z"},
        {"2024-01-15T10:20:30.5Z", "2024-01-15T10:20:30.500Z"},
        {"2024-01-15T10:20:30.123456Z", "2024-01-15T10:20:30.123456Z"},
        {"2024-01-15T10:20:30.1234567Z", "2024-01-15T10:20:30.123456Z"},
        {"2024-01-15 10:20:30+02:00", "2024-01-15T08:20:30.000Z"},
        {"2024-01-15T10:20:30-0130", "2024-01-15T11:50:30.000Z"},
        {"20240115T102030Z", "2024-01-15T10:20:30.000Z"},
        {"2024-01-15T10:20Z", "2024-01-15T10:20:00.000Z"},
        // No zone designator: local time (CET in winter, CEST in summer).
        {"2024-01-15T10:00:00", "2024-01-15T09:00:00.000Z"},
        {"2024-07-15T10:00:00", "2024-07-15T08:00:00.000Z"},
        {"2024-01-15", "2024-01-14T23:00:00.000Z"},
        {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        wire::DateTime dt = wire::DateTime::parseIso8601(c.in);
        // This holds even for texts without a zone designator, since parsing converts local time
        // to UTC.
        EXPECT_TRUE(dt.isUtc());
        EXPECT_EQ(dt.toIso8601(), c.iso);
    }
}

TEST_F(PinnedZone, RejectsTextsThatAreNoDates) {
    // Some of these have the right shape but an impossible month, day or hour; others break the
    // format, such as a T with no time after it or a point with no digits.
    for (const char* bad :
         {"", "yesterday", "2024-13-01", "2024-02-30T00:00:00Z", "2024-01-15T25:00:00Z",
          "2024-01-15T10:20:30Q", "2024-01-15T", "2024-1-5", "2024-01-15T10:20:30.Z"}) {
        SCOPED_TRACE(bad);
        try {
            wire::DateTime::parseIso8601(bad);
            FAIL();
        } catch (const wire::FormatError& e) {
            EXPECT_STREQ(e.what(), "Invalid date format");
            // The message is the same for each refused text, so input() is what identifies the
            // culprit.
            EXPECT_EQ(e.input(), bad);
        }
    }
}

TEST_F(PinnedZone, TextFormsOfUtcAndLocalDateTimes) {
    // The last argument counts microseconds: 5000 prints as .005, while 5006 needs all six digits.
    EXPECT_EQ(wire::DateTime::utc(2024, 5, 1, 12, 3, 4, 5000).textForm(),
              "2024-05-01 12:03:04.005Z");
    EXPECT_EQ(wire::DateTime::utc(2024, 5, 1, 12, 3, 4, 5006).textForm(),
              "2024-05-01 12:03:04.005006Z");
    wire::DateTime local = wire::DateTime::local(2024, 5, 1, 12, 0, 0);
    EXPECT_FALSE(local.isUtc());
    EXPECT_EQ(local.textForm(), "2024-05-01 12:00:00.000");
    // May falls in summer time, two hours ahead of UTC, so 12:00 becomes 10:00.
    EXPECT_EQ(local.toUtc().textForm(), "2024-05-01 10:00:00.000Z");
    EXPECT_NE(local, local.toUtc());  // same instant, different zone
    EXPECT_EQ(local.toUtc().microsSinceEpoch(), local.microsSinceEpoch());
}

TEST(Dates, ParseAndWrite) {
    EXPECT_EQ(wire::Date::parse("2024-02-29").toString(), "2024-02-29");
    // 23:30 at -01:00 is 00:30 UTC on the next day, and the date is taken after that conversion.
    EXPECT_EQ(wire::Date::parse("2024-02-29T23:30:00-01:00").toString(), "2024-03-01");
    // The year unpadded, like the REST frame's dates.
    EXPECT_EQ(wire::Date(5, 1, 2).toString(), "5-01-02");
    EXPECT_EQ(wire::Date(999, 1, 2).toString(), "999-01-02");
    EXPECT_EQ(wire::Date(2024, 3, 7).toString(), "2024-03-07");
    // What is written reads back.
    for (const wire::Date d : {wire::Date(5, 1, 2), wire::Date(999, 12, 31), wire::Date(2024, 3, 7)})
        EXPECT_EQ(wire::Date::parse(d.toString()), d) << d.toString();
    // A short year is accepted, but the month and day need two digits each, and the dashes cannot
    // be left out after a three-digit year.
    EXPECT_THROW(wire::Date::parse("999-1-2"), wire::FormatError);
    EXPECT_THROW(wire::Date::parse("9990102"), wire::FormatError);
    // 2023 is no leap year. The constructor reports the impossible day as InvalidArgument, while
    // parse reports the same date as FormatError.
    EXPECT_THROW(wire::Date(2023, 2, 29), wire::InvalidArgument);
    EXPECT_THROW(wire::Date::parse("2023-02-29"), wire::FormatError);
    EXPECT_THROW(wire::Date::parse("29.02.2024"), wire::FormatError);
}
