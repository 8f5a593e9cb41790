/*
 * Table tests for splitting a unit text into base unit and factor, and for the reverse step of
 * scaling numbers to a readable SI prefix. Each table row is one struct holding input and expected
 * output; the parameterized test body runs once per row, and a PrintTo overload describes the row
 * in the test output. Single numbers and lists have separate tables because they choose the prefix
 * by different rules. Two plain tests at the end cover the order of magnitude and the prefix
 * lookup.
 */
#include "netcdf4_agent/utility/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace netcdf4_agent {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One unit of text equals factor times unit, so {"mV", "V", 1e-3} says that 1 mV is 0.001 V.
struct BaseUnitCase {
    const char* text;
    const char* unit;
    double factor;
};

// ASCII names for the test list: other bytes become '_'.
void PrintTo(const BaseUnitCase& c, std::ostream* os) {
    std::string name = c.text[0] ? c.text : "empty";
    for (char& ch : name) {
        // The cast is needed where char is signed: bytes from 0x80 up would be negative there and
        // the comparison would miss them. "1/V" becomes "1_V", and the micro sign, two bytes in
        // UTF-8, becomes two underscores.
        if (static_cast<unsigned char>(ch) >= 0x80 || ch == '/' || ch == '#') ch = '_';
    }
    *os << name;
}

class ToBaseUnit : public testing::TestWithParam<BaseUnitCase> {};

TEST_P(ToBaseUnit, SplitsPrefixFromKnownUnits) {
    const BaseUnitCase& c = GetParam();
    const UnitAndFactor result = toBaseUnit(c.text);
    EXPECT_EQ(result.unit, c.unit) << "for '" << c.text << "'";
    EXPECT_DOUBLE_EQ(result.factor, c.factor) << "for '" << c.text << "'";
}

// Case matters for the prefix, "mm" being 1e-3 m and "Mm" 1e6 m, although "KHz" is read as kilo
// too. One prefix at most is split off: "mmV" would leave "mV", which is itself a prefixed text,
// so it stays whole. A lone micro sign has no unit behind it and is likewise kept.
INSTANTIATE_TEST_SUITE_P(
    Table, ToBaseUnit,
    testing::Values(BaseUnitCase{"mV", "V", 1e-3}, BaseUnitCase{"\u00B5s", "s", 1e-6},
                    BaseUnitCase{"us", "s", 1e-6}, BaseUnitCase{"kOhm", "Ohm", 1e3},
                    BaseUnitCase{"V", "V", 1.0},
                    // A known unit wins over a prefixed reading.
                    BaseUnitCase{"m", "m", 1.0}, BaseUnitCase{"K", "K", 1.0},
                    BaseUnitCase{"T", "T", 1.0}, BaseUnitCase{"mm", "m", 1e-3},
                    BaseUnitCase{"KHz", "Hz", 1e3}, BaseUnitCase{"Mm", "m", 1e6},
                    BaseUnitCase{"mK", "K", 1e-3}, BaseUnitCase{"k\u03A9", "\u03A9", 1e3},
                    BaseUnitCase{"GeV", "eV", 1e9}, BaseUnitCase{"mrad", "rad", 1e-3},
                    BaseUnitCase{"Ys", "s", 1e24}, BaseUnitCase{"ys", "s", 1e-24},
                    BaseUnitCase{"n#", "#", 1e-9},
                    // Unknown texts, with or without a prefix, stay as they are.
                    BaseUnitCase{"furlong", "furlong", 1.0},
                    BaseUnitCase{"mfurlong", "mfurlong", 1.0}, BaseUnitCase{"", "", 1.0},
                    BaseUnitCase{"\u00B5", "\u00B5", 1.0}, BaseUnitCase{"mmV", "mmV", 1.0},
                    BaseUnitCase{"dB", "dB", 1.0}, BaseUnitCase{"1/V", "1/V", 1.0}));

struct FormatCase {
    const char* unit;
    double x;
    double value;
    const char* prefixedUnit;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.x << " " << c.unit;
}

class FormatNumber : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumber, ScalesToEngineeringPrefix) {
    const FormatCase& c = GetParam();
    const ScaledNumber result = formatNumber(c.unit, c.x);
    EXPECT_EQ(result.unit, c.prefixedUnit) << "for " << c.x;
    // NaN is unequal to itself, so a plain comparison would fail even on the right result.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(result.value));
    } else {
        EXPECT_DOUBLE_EQ(result.value, c.value) << "for " << c.x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatNumber,
    testing::Values(FormatCase{"V", 1500, 1.5, "kV"}, FormatCase{"s", 0.002, 2, "ms"},
                    FormatCase{"A", 0.5, 500, "mA"}, FormatCase{"m", 1, 1, "m"},
                    FormatCase{"s", 0.001, 1, "ms"}, FormatCase{"V", 1000, 1, "kV"},
                    FormatCase{"V", 999, 999, "V"}, FormatCase{"V", -1500, -1.5, "kV"},
                    FormatCase{"s", 1e-6, 1, "\u00B5s"}, FormatCase{"Hz", 2.5e9, 2.5, "GHz"},
                    FormatCase{"V", 1e24, 1, "YV"},
                    // Beyond the prefix table the ends of the table are used.
                    FormatCase{"V", 1e27, 1000, "YV"}, FormatCase{"V", 1e-27, 1e-3, "yV"},
                    FormatCase{"V", 1e300, 1e276, "YV"},
                    // Zero, NaN and infinities are returned unchanged.
                    FormatCase{"V", 0, 0, "V"}, FormatCase{"V", kNaN, kNaN, "V"},
                    FormatCase{"V", kInf, kInf, "V"}, FormatCase{"", 2000, 2, "k"},
                    // A compound unit takes no prefix: it would read as one of its first part.
                    FormatCase{"kg m-2 s-1", 1e-5, 1e-5, "kg m-2 s-1"}, FormatCase{"m/s", 1500, 1500, "m/s"},
                    FormatCase{"m^2", 2e6, 2e6, "m^2"}, FormatCase{"W m-2", 0.002, 0.002, "W m-2"},
                    FormatCase{"m2", 3e-3, 3e-3, "m2"}, FormatCase{"N\u00B7m", 4000, 4000, "N\u00B7m"},
                    // A single unit, known or not, still takes one.
                    FormatCase{"counts", 2000, 2, "kcounts"}, FormatCase{"kg", 1e-5, 10, "\u00B5kg"}));

// The scaled values match the input by position and share the single prefixedUnit, as the ticks of
// one axis would.
struct FormatManyCase {
    std::vector<double> values;
    const char* unit;
    std::vector<double> scaled;
    const char* prefixedUnit;
};

void PrintTo(const FormatManyCase& c, std::ostream* os) {
    *os << c.values.size() << " values in " << c.unit;
}

class FormatNumbers : public testing::TestWithParam<FormatManyCase> {};

TEST_P(FormatNumbers, UsesOneCommonPrefix) {
    const FormatManyCase& c = GetParam();
    const ScaledNumbers result = formatNumbers(c.values, c.unit);
    EXPECT_EQ(result.unit, c.prefixedUnit);
    // A length mismatch must stop the test, because the loop indexes both vectors with the same i.
    ASSERT_EQ(result.values.size(), c.scaled.size());
    for (std::size_t i = 0; i < c.scaled.size(); ++i) {
        if (std::isnan(c.scaled[i])) {
            EXPECT_TRUE(std::isnan(result.values[i])) << "at " << i;
        } else {
            EXPECT_DOUBLE_EQ(result.values[i], c.scaled[i]) << "at " << i;
        }
    }
}

// The value of largest magnitude picks the prefix for the whole list: in {-1500, 3} it is 1500, so
// 3 becomes 0.003 kA. The step comes earlier than for single numbers, at a base-10 logarithm of
// 2.95 or about 891: 900 (2.954) turns into 0.9 kV, while 880 (2.944) stays in V. A list without a
// finite nonzero value, or an empty one, keeps its unit.
INSTANTIATE_TEST_SUITE_P(
    Table, FormatNumbers,
    testing::Values(FormatManyCase{{0, 500, 1000, 1500}, "V", {0, 0.5, 1, 1.5}, "kV"},
                    FormatManyCase{{0.001, 0.002}, "s", {1, 2}, "ms"},
                    // Values just below a power of 1000 take the next prefix (the 2.95 rule).
                    FormatManyCase{{912}, "Hz", {0.912}, "kHz"},
                    FormatManyCase{{900}, "V", {0.9}, "kV"},
                    FormatManyCase{{0.95}, "V", {0.95}, "V"},
                    FormatManyCase{{880}, "V", {880}, "V"},
                    FormatManyCase{{-1500, 3}, "A", {-1.5, 0.003}, "kA"},
                    // Zero, NaN and infinities are divided but do not choose the prefix.
                    FormatManyCase{{kNaN, 2000, 0}, "V", {kNaN, 2, 0}, "kV"},
                    FormatManyCase{{0, kNaN, kInf}, "V", {0, kNaN, kInf}, "V"},
                    FormatManyCase{{}, "V", {}, "V"},
                    // Clamped to the table.
                    FormatManyCase{{1e27, 1e24}, "V", {1000, 1}, "YV"},
                    FormatManyCase{{1e-27}, "V", {1e-3}, "yV"},
                    // Arbitrary units take no prefix, large or small.
                    FormatManyCase{{0, 1500, 3000}, "a.u.", {0, 1500, 3000}, "a.u."},
                    FormatManyCase{{2e12, 0.004}, "a.u.", {2e12, 0.004}, "a.u."},
                    FormatManyCase{{1e-5, 3e-5}, "kg m-2 s-1", {1e-5, 3e-5}, "kg m-2 s-1"}));

// The result is the rounded-down base-10 logarithm of the absolute value, plus one. For 250 that
// is 2 + 1 = 3, and for 0.05 it is -2 + 1 = -1. Zero, NaN and infinity have no usable logarithm
// and give 1.
TEST(OrderOfMagnitude, Table) {
    const std::vector<std::pair<double, int>> cases{
        {5, 1},   {10, 2},   {0.5, 0},    {0.05, -1},  {0, 1},    {1, 1},    {-1, 1},
        {100, 3}, {1000, 4}, {0.001, -2}, {0.005, -2}, {-250, 3}, {kNaN, 1}, {kInf, 1}};
    for (const auto& [x, expected] : cases) EXPECT_EQ(getOrderOfMagnitude(x), expected) << x;
}

TEST(SiPrefixGen, CoversMultiplesOfThreeUpTo24) {
    EXPECT_EQ(siPrefixGen(-24), "y");
    EXPECT_EQ(siPrefixGen(-6), "\u00B5");
    EXPECT_EQ(siPrefixGen(-3), "m");
    // Exponent 0 has a prefix, the empty string, which differs from the missing result for 27 or
    // 1. Callers have to tell the two apart.
    EXPECT_EQ(siPrefixGen(0), "");
    EXPECT_EQ(siPrefixGen(3), "k");
    EXPECT_EQ(siPrefixGen(24), "Y");
    EXPECT_FALSE(siPrefixGen(27).has_value());
    EXPECT_FALSE(siPrefixGen(-27).has_value());
    EXPECT_FALSE(siPrefixGen(1).has_value());
}

}  // namespace
}  // namespace netcdf4_agent
