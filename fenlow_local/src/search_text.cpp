/*
 * Turns free text into plain words and into an FTS5 query. formatStringFts reduces text to
 * letters, ASCII digits and single spaces. formatSearchQueryForSqlite cuts the input at its double
 * quotes, treats quoted parts as phrases and the rest as separate words, and passes each piece
 * through formatStringFts before adding its own quotes and the prefix star. The terms are joined
 * by spaces, which FTS5 reads as AND.
 */
#include "fenlow/search_text.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

#include "fenlow/errors.h"

namespace fenlow {

namespace {

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Digits count only in ASCII, while letters of other scripts are kept if they fit in one UTF-16
// code unit.
bool keepCodeUnit(char16_t c) {
  if (isAsciiDigit(c)) return true;
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return false;  // half of a pair: outside the BMP
  return u_isalpha(UChar32(c)) != 0;             // general category L
}

// One grapheme iterator per thread; creating one is costly.
icu::BreakIterator& graphemeIterator() {
  // The iterator remembers the text it was last given, so a caller has to use setText before
  // walking it.
  thread_local std::unique_ptr<icu::BreakIterator> it = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !b) throw Error("Cannot create the grapheme iterator");
    return b;
  }();
  return *it;
}

// Joins kept characters and single spaces, with no space at either end.
class Collapser {
 public:
  void keep(std::string_view utf8) {
    // A space is written only once another kept character follows, so runs shrink to one and none
    // is left at the ends: "--a, b!" gives "a b".
    if (pendingSpace_ && !out_.empty()) out_ += ' ';
    pendingSpace_ = false;
    out_ += utf8;
  }
  void space() { pendingSpace_ = true; }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool pendingSpace_ = false;
};

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The star after the closing quote makes the last word a prefix: C-3 po becomes "C 3 po"*. A piece
// without letters or digits gives no term.
std::optional<std::string> phraseTerm(std::string_view piece) {
  std::string n = formatStringFts(piece);
  if (n.empty()) return std::nullopt;
  return "\"" + n + "\"*";
}

// One typed word can turn into several: foo-bar becomes "foo bar"*, while foo becomes foo*.
std::optional<std::string> wordTerm(std::string_view piece) {
  std::string n = formatStringFts(piece);
  if (n.empty()) return std::nullopt;
  // Quoted when it holds several words, and when FTS5 would read it as an operator.
  if (n.find(' ') != std::string::npos || n == "AND" || n == "OR" || n == "NOT") return "\"" + n + "\"*";
  return n + "*";
}

// Splits at spaces only. A tab stays inside its piece and is turned into a space later, so two
// words parted by a tab become one phrase.
void addWords(std::string_view text, std::vector<std::string>& terms) {
  std::size_t start = 0;
  // After the last piece start is text.size() + 1, which ends the loop. Repeated spaces give empty
  // pieces, which are skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      if (auto t = wordTerm(text.substr(start, end - start))) terms.push_back(std::move(*t));
    }
    start = end + 1;
  }
}

void addPhrase(std::string_view text, std::vector<std::string>& terms) {
  if (auto t = phraseTerm(text)) terms.push_back(std::move(*t));
}

}  // namespace

bool _isLetterOrDigit(std::string_view character) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(character.data(), int(character.size())));
  // The length is in UTF-16 units, so an empty string, two characters, or a letter followed by a
  // combining accent all give false.
  return u.length() == 1 && keepCodeUnit(u.charAt(0));
}

std::string formatStringFts(std::string_view text) {
  Collapser out;
  if (isAscii(text)) {
    // In ASCII every character is its own cluster except CR LF, which is dropped either way.
    for (char c : text) {
      if (keepCodeUnit(char16_t(static_cast<unsigned char>(c)))) {
        out.keep(std::string_view(&c, 1));
      } else {
        out.space();
      }
    }
    return out.take();
  }
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int(text.size())));
  icu::BreakIterator& it = graphemeIterator();
  it.setText(u);
  std::string utf8;
  for (int32_t start = it.first(), end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
    // A cluster of several code units counts as a space: a single-code é is kept, but e followed
    // by a combining accent is dropped as a whole.
    if (end - start == 1 && keepCodeUnit(u.charAt(start))) {
      utf8.clear();
      icu::UnicodeString(u, start, 1).toUTF8String(utf8);
      out.keep(utf8);
    } else {
      out.space();
    }
  }
  return out.take();
}

std::optional<std::string> formatSearchQueryForSqlite(std::string_view text) {
  if (trim(text).empty()) return std::nullopt;
  std::vector<std::string> terms;
  std::size_t quotes = 0;
  for (char c : text)
    if (c == '"') ++quotes;
  const std::size_t firstQuote = text.find('"');

  // For example, red "blue sky gives red* "blue sky"*. With three quotes, as in a "b" "c, the
  // phrase text still holds the inner quotes, which formatStringFts removes, giving a* "b c"*.
  if (quotes % 2 == 1 && firstQuote != 0) {
    // An unclosed quote after some words: the words, then everything after it as one phrase.
    addWords(trim(text.substr(0, firstQuote)), terms);
    addPhrase(trim(text.substr(firstQuote + 1)), terms);
  } else {
    // Quotes are paired from left to right. A last quote without a partner is not recorded and
    // stays in the text after the pairs.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t pos = 0;;) {
      const std::size_t open = text.find('"', pos);
      if (open == std::string_view::npos) break;
      const std::size_t close = text.find('"', open + 1);
      if (close == std::string_view::npos) break;
      pairs.emplace_back(open, close);
      pos = close + 1;
    }
    // Either there is no quote, or a single one at the very start; that one disappears in
    // formatting, so "red sky without a closing quote gives red* sky*.
    if (pairs.empty()) {
      addWords(trim(text), terms);
    } else {
      if (pairs.front().first != 0) addWords(trim(text.substr(0, pairs.front().first)), terms);
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto [open, close] = pairs[i];
        addPhrase(text.substr(open + 1, close - open - 1), terms);
        if (i + 1 < pairs.size()) {
          addWords(trim(text.substr(close + 1, pairs[i + 1].first - close - 1)), terms);
        }
      }
      // A leftover quote can occur here when the text begins with a quote and their count is odd:
      // "a" b "c gives "a"* b* c*.
      std::string_view rest = trim(text.substr(pairs.back().second + 1));
      if (!rest.empty() && rest.front() == '"') {
        addWords(trim(rest.substr(1)), terms);
      } else {
        addWords(rest, terms);
      }
    }
  }

  std::string joined;
  for (const auto& t : terms) {
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  // Input made of punctuation alone, such as --, passes the blank test at the top but yields no
  // terms, so it also ends as nullopt.
  if (trim(joined).empty()) return std::nullopt;
  return joined;
}

}  // namespace fenlow
