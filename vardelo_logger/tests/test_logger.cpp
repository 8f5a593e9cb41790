/*
 * Checks how loggers form a tree by dotted name, how levels decide which calls become records, and
 * how listeners on the root receive them. Levels, clock and loggers are shared by the whole
 * process, so the tests of levels and records set the root level they depend on. Records are
 * collected by a listener that ends with its scope.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vardelo_logger/logger.h"

using namespace vardelo::log;

namespace {

struct Capture {
    std::vector<LogRecord> records;
    Logger::SubscriptionId id;
    Capture() {
        id = Logger::root().onRecord([this](const LogRecord& r) { records.push_back(r); });
    }
    // The listener holds a pointer to this object, so it must be cancelled before the vector goes
    // away.
    ~Capture() { Logger::root().cancel(id); }
};

}  // namespace

TEST(Logger, DottedNamesHaveParents) {
    Logger& child = Logger::get("alpha.beta.gamma");
    ASSERT_NE(child.parent(), nullptr);
    EXPECT_EQ(child.parent()->name(), "alpha.beta");
    EXPECT_EQ(child.parent()->parent()->name(), "alpha");
    EXPECT_EQ(child.parent()->parent()->parent(), &Logger::root());
    // A second get gives the same object, so a level set through one reference holds for all users
    // of the name.
    EXPECT_EQ(&Logger::get("alpha.beta.gamma"), &child);
}

TEST(Logger, RootLevelWarningHoldsBackInfoOfLoggersWithoutOwnLevel) {
    Logger::setHierarchicalLoggingEnabled(true);
    Logger::root().setLevel(Level::WARNING);
    Capture capture;
    Logger::get("plain").info("not published");
    Logger::get("plain").warning("published");
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].message, "published");
    EXPECT_EQ(capture.records[0].loggerName, "plain");
    EXPECT_EQ(capture.records[0].level, Level::WARNING);
}

TEST(Logger, OwnLevelOverridesTheParentsOnlyWhenHierarchical) {
    Logger::root().setLevel(Level::WARNING);
    Logger& verbose = Logger::get("verbose");
    verbose.setLevel(Level::FINE);
    Logger& inherited = Logger::get("verbose.child");

    Logger::setHierarchicalLoggingEnabled(true);
    {
        Capture capture;
        verbose.fine("fine passes");
        inherited.info("child inherits FINE");
        EXPECT_EQ(capture.records.size(), 2u);
    }
    // With the hierarchy off the root's WARNING decides, so the own FINE level no longer lets the
    // call through.
    Logger::setHierarchicalLoggingEnabled(false);
    {
        Capture capture;
        verbose.fine("held back: only the root counts");
        EXPECT_TRUE(capture.records.empty());
    }
    Logger::setHierarchicalLoggingEnabled(true);
    verbose.setLevel(std::nullopt);
}

TEST(Logger, OffSilencesALogger) {
    Logger::setHierarchicalLoggingEnabled(true);
    Logger::root().setLevel(Level::WARNING);
    Logger::get("silenced").setLevel(Level::OFF);
    Capture capture;
    Logger::get("silenced").severe("never");
    // The child has no level of its own and takes OFF from its parent.
    Logger::get("silenced.sub").severe("never either");
    EXPECT_TRUE(capture.records.empty());
}

TEST(Logger, RecordsCarryErrorStackAndClockTime) {
    Logger::setHierarchicalLoggingEnabled(true);
    Logger::root().setLevel(Level::WARNING);
    const TimePoint fixed{std::chrono::microseconds(1'700'000'000'123'456)};
    Logger::setClock([fixed] { return fixed; });
    Capture capture;
    recordLogger().severe("failed", "the error", "#0 frame");
    // Reset before the assertion, which leaves the test at once on failure.
    Logger::setClock({});
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.records[0].loggerName, "vardelo");
    EXPECT_EQ(capture.records[0].error, "the error");
    EXPECT_EQ(capture.records[0].stackTrace, "#0 frame");
    EXPECT_EQ(capture.records[0].time, fixed);
}

TEST(Logger, CancelledListenersHearNothing) {
    Logger::root().setLevel(Level::WARNING);
    int heard = 0;
    auto id = Logger::root().onRecord([&](const LogRecord&) { ++heard; });
    Logger::get("x").warning("one");
    Logger::root().cancel(id);
    // This warning would pass the level check like the first, so only the cancel explains a count
    // of one.
    Logger::get("x").warning("two");
    EXPECT_EQ(heard, 1);
}
