// The glob matcher of the first-file pattern.

#include <gtest/gtest.h>

#include "services/glob_matcher.h"

namespace vardelo {
namespace {

// Checks which names a compiled glob pattern accepts and which patterns fail to compile. A pattern
// goes through GlobPattern::compile, whose result tests false when the pattern doesn't parse, and
// is then matched against whole names.
TEST(GlobPattern, MatchTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // Nested braces expand to a, bc and bd, so b alone doesn't match. A star accepts an empty name
    // but doesn't cross a slash.
    const Case cases[] = {
        {"*.h5", "run.h5", true},
        {"*.h5", "run.h5.bak", false},
        {"*.h5", "RUN.H5", false},  // letter case counts off Windows
        {"run?.nc", "run1.nc", true},
        {"run?.nc", "run12.nc", false},
        {"scan[0-2].txt", "scan1.txt", true},
        {"scan[0-2].txt", "scan3.txt", false},
        {"scan[!0-2].txt", "scan3.txt", true},
        {"scan[!0-2].txt", "scan1.txt", false},
        {"*.{png,jpg}", "a.jpg", true},
        {"*.{png,jpg}", "a.gif", false},
        {"{a,b{c,d}}.txt", "bd.txt", true},
        {"{a,b{c,d}}.txt", "b.txt", false},
        {"a+b(1).txt", "a+b(1).txt", true},  // regular expression characters are literal
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"*", "", true},
        {"*.nc", "dir/x.nc", false},
        {"[]]x", "]x", true},
    };
    for (const auto& c : cases) {
        // Letter case is set explicitly, so the table doesn't depend on the platform's default.
        auto glob = GlobPattern::compile(QString::fromUtf8(c.pattern), false);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(QString::fromUtf8(c.name)), c.matches) << c.pattern << " / " << c.name;
    }
}

TEST(GlobPattern, IgnoresCaseWhenAsked) {
    auto glob = GlobPattern::compile(QStringLiteral("*.h5"), true);
    ASSERT_TRUE(glob);
    EXPECT_TRUE(glob->matches(QStringLiteral("RUN.H5")));
    EXPECT_EQ(GlobPattern::defaultIgnoreCase(), false);
}

TEST(GlobPattern, RejectsPatternsThatDoNotParse) {
    // A closing bracket directly after "[" or "[!" is a member of the set, so "[]" and "[!]" are
    // never closed. The same rule lets "[]]x" match "]x".
    for (const char* bad : {"[abc", "{a,b", "trailing\\", "[]", "[!]"}) {
        EXPECT_FALSE(GlobPattern::compile(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_TRUE(GlobPattern::compile(QStringLiteral("a}b")));  // a lone closing brace is literal
}

}  // namespace
}  // namespace vardelo
