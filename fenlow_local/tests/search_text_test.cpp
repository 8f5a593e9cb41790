/*
 * Checks how text becomes searchable, in three steps that build on each other. Raw text is first
 * reduced to words of letters and ASCII digits, typed input is then turned into an FTS5 prefix
 * expression, and a dataset with its attributes and files is flattened into one line of such
 * words. Most checks compare exact strings, since stored text and queries must be cut into words
 * the same way to match. One test runs the generated expressions against a real FTS5 table.
 */
#include <gtest/gtest.h>

#include "fenlow/connection.h"
#include "fenlow/dataset_dao.h"
#include "fenlow/errors.h"
#include "fenlow/search_text.h"
#include "test_support.h"

using namespace fenlow;

// A run of other characters becomes one space and the ends are trimmed, so "a\t\tb\r\nc" gives "a
// b c" and "!!! ---" gives an empty string.
TEST(FormatStringFts, KeepsLettersAndAsciiDigitsOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Run_07", "Run 07"},
      {"  T=10 mK  ", "T 10 mK"},
      {"a\t\tb\r\nc", "a b c"},
      {"!!! ---", ""},
      {"", ""},
      {"Grüße, Ünïcödé", "Grüße Ünïcödé"},         // precomposed letters stay
      {"e\xCC\x81t\xC3\xA9", "t\xC3\xA9"},           // e + combining acute is one cluster of two units
      {"\xE6\xB8\xA9\xE5\xBA\xA6 42", "\xE6\xB8\xA9\xE5\xBA\xA6 42"},  // CJK letters
      {"x\xF0\x9F\x98\x80y", "x y"},                 // emoji: outside the BMP
      {"\xF0\x9D\x90\x80", ""},                      // mathematical bold A: two code units
      {"\xD9\xA3 3", "3"},                           // Arabic-Indic digit is no ASCII digit
      {"\xC2\xB2", ""},                              // superscript two is no letter
      {"Ω-7", "Ω 7"},
      {"cafe\xCC\x81s", "caf s"},                     // the combining mark splits the word
  };
  for (const auto& c : cases) {
    // All cases share one EXPECT line, so the trace names the input that failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(formatStringFts(c.in), c.out);
  }
}

// The argument is one whole cluster: "\xC3\xA9" passes as a single unit, while the same letter
// written as e plus an accent is two units and fails.
TEST(FormatStringFts, LetterOrDigitTest) {
  EXPECT_TRUE(_isLetterOrDigit("a"));
  EXPECT_TRUE(_isLetterOrDigit("7"));
  EXPECT_TRUE(_isLetterOrDigit("\xC3\xA9"));     // é precomposed
  EXPECT_FALSE(_isLetterOrDigit("e\xCC\x81"));   // e + combining accent
  EXPECT_FALSE(_isLetterOrDigit("_"));
  EXPECT_FALSE(_isLetterOrDigit(" "));
  EXPECT_FALSE(_isLetterOrDigit("\xF0\x9F\x98\x80"));
}

// Spaces outside quotes split the input, and each piece is cleaned as above. One word becomes a
// bare prefix; several become a quoted phrase, so T1-sweep gives "T1 sweep"*. Uppercase operator
// words are quoted to be searched as plain words. With an unclosed last quote, input that starts
// with a quote yields loose words for the tail (d* e*), other input a phrase.
TEST(FormatSearchQuery, WorkedValues) {
  struct Case {
    const char* typed;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"cooldown", "cooldown*"},
      {"cooldown fridge", "cooldown* fridge*"},
      {"T1-sweep", "\"T1 sweep\"*"},
      {"\"qubit 4\" run", "\"qubit 4\"* run*"},
      {"run \"qubit 4\"", "run* \"qubit 4\"*"},
      {"run \"qubit 4", "run* \"qubit 4\"*"},
      {"\"qubit 4", "qubit* 4*"},
      {"\"a b\" c \"d e", "\"a b\"* c* d* e*"},
      {"x \"a b\" \"c", "x* \"a b c\"*"},
      {"\"\"", std::nullopt},
      {"!!! ---", std::nullopt},
      {" \"qubit 4", "\"qubit 4\"*"},            // quote not first: one phrase
      {"a\tb", "\"a b\"*"},                       // a tab stays inside the piece
      {"\"a\" \"b\" c", "\"a\"* \"b\"* c*"},
      {"\"a\" x \"b\"", "\"a\"* x* \"b\"*"},
      {"  spaced   out  ", "spaced* out*"},
      {"AND", "\"AND\"*"},
      {"fridge OR cooldown NOT", "fridge* \"OR\"* cooldown* \"NOT\"*"},
      {"and", "and*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(formatSearchQueryForSqlite(c.typed), c.expected);
  }
}

TEST(FormatSearchQuery, EveryExpressionIsValidFts5) {
  fenlow_test::TempDir dir;
  auto c = Connection::open(dir.file("fts.db"));
  c->execute("CREATE VIRTUAL TABLE t USING fts5(x)");
  c->execute("INSERT INTO t (x) VALUES ('AND OR NOT NEAR qubit 4 cooldown fridge')");
  for (const char* typed : {"AND", "OR", "NOT", "NEAR", "AND OR NOT", "\"AND\"", "a AND b", "qubit \"NOT", "^x", "x:y",
                            "(a", "a*b", "col:qubit", "+-", "NEAR(a b)", "\"qubit 4\" AND", "a \"b\" \"c\" \"d"}) {
    SCOPED_TRACE(typed);
    const auto expr = formatSearchQueryForSqlite(typed);
    // Input without a letter or digit, such as "+-", gives no expression, so there is nothing to
    // run.
    if (!expr) continue;
    // FTS5 parses the expression only when the query runs, so a syntax error shows up here.
    EXPECT_NO_THROW(c->select("SELECT rowid FROM t WHERE t MATCH ?", {*expr}));
  }
  // Terms side by side must all match: "AND"* and qub* both occur in the one row, the latter
  // through qubit.
  EXPECT_EQ(c->select("SELECT rowid FROM t WHERE t MATCH ?", {*formatSearchQueryForSqlite("AND qub")}).size(), 1u);
}

// The order is name, description, keywords, attribute keys with values, then each filename before
// the file's name. "Run_07" is also the dataset's name and is not added again for the first file,
// whereas "Notes" follows "notes txt".
TEST(GenerateSearchHelper, WorkedValue) {
  DatasetsCompanion ds{.name = "Run_07",
                       .description = OptText("T=10 mK"),
                       .keywords = std::vector<std::string>{"cal", "qubit"},
                       .ranking = 0};
  const std::vector<FilesCompanion> files = {FilesCompanion{.name = "Run_07", .filename = "Run_07.hdf5"},
                                             FilesCompanion{.name = "Notes", .filename = "notes.txt"}};
  EXPECT_EQ(DatasetDao::generateSearchHelper(AttrMap{{"sample", "B12"}}, ds, files),
            "Run 07 T 10 mK cal qubit sample B12 Run 07 hdf5 notes txt Notes");
}

TEST(GenerateSearchHelper, PartsAndFailures) {
  const DatasetsCompanion minimal{.name = "x"};
  EXPECT_EQ(DatasetDao::generateSearchHelper({}, minimal, {}), "x");
  DatasetsCompanion nullDesc{.name = "x", .description = OptText()};
  EXPECT_EQ(DatasetDao::generateSearchHelper({}, nullDesc, {}), "x");
  // A filename equal to the name gives it once.
  EXPECT_EQ(DatasetDao::generateSearchHelper({}, minimal, {FilesCompanion{.name = "a.h5", .filename = "a.h5"}}),
            "x a h5");
  // Identifiers, dates and ranking never enter the text.
  DatasetsCompanion full{.uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8",
                         .altUid = OptText("ALT99"),
                         .collected = utcDateTime(2024, 1, 1),
                         .name = "x",
                         .creator = "ada",
                         .ranking = 1};
  // The creator stays out as well.
  EXPECT_EQ(DatasetDao::generateSearchHelper({}, full, {}), "x");
  // Attributes in map order, a later duplicate key replacing in place.
  AttrMap attrs{{"b", "1"}, {"a", "2"}, {"b", "3"}};
  // Key b keeps its first place but takes the value 3.
  EXPECT_EQ(DatasetDao::generateSearchHelper(attrs, minimal, {}), "x b 3 a 2");
  // The name is required, of the dataset here and of each file in the next check.
  EXPECT_THROW(DatasetDao::generateSearchHelper({}, DatasetsCompanion{}, {}), ArgumentError);
  EXPECT_THROW(DatasetDao::generateSearchHelper({}, minimal, {FilesCompanion{.filename = "a"}}), ArgumentError);
}
