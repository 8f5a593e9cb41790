#pragma once

// Our own syntax highlighting: small grammars for the common languages of the language
// table (keywords, comments, strings, numbers and a few line rules), and the two colour
// themes of the code view. An identifier without grammar is shown as plain text.

#include <QColor>
#include <QHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <optional>
#include <vector>

namespace vardelo::viewers {

enum class TokenKind {
    Keyword,
    BuiltIn,
    Literal,
    String,
    Number,
    Comment,
    Meta,
    Title,
    Attribute,
    Variable,
    Addition,
    Deletion,
    Section
};

struct Grammar {
    QString id;
    QStringList keywords, builtIns, literals;
    QStringList lineComments;       // e.g. "#", "//"
    QString blockOpen, blockClose;  // e.g. "/*", "*/"
    QString quotes = QStringLiteral("\"'");
    bool tripleQuotes = false;  // """ and ''' strings over several lines
    bool caseInsensitiveWords = false;
    // Rules tried at each position before the words; "^" only matches at the line start.
    std::vector<std::pair<QRegularExpression, TokenKind>> rules;
};

// The grammar of a language identifier, none when the set has none for it.
const Grammar* grammarFor(const QString& languageId);

struct Token {
    int start = 0;
    int length = 0;
    TokenKind kind = TokenKind::Keyword;
    bool operator==(const Token&) const = default;
};

// Tokens of one line, at most kMostTokensPerLine (the rest of a longer line stays plain).
// `state` carries an open block comment or multi-line string from the previous line into the
// next (0: none).
std::vector<Token> tokenizeLine(const Grammar& grammar, const QString& line, int& state);

struct CodeTheme {
    QString name;
    QColor background, foreground, gutterText;
    QHash<TokenKind, QTextCharFormat> styles;
};

// A theme of the code view's set by name ("github", "monokai-sublime"); none when the
// name is not in the set, which leaves the text without colours.
std::optional<CodeTheme> codeTheme(const QString& name);
// "github" for a light colour scheme, "monokai-sublime" for a dark one.
QString codeThemeNameFor(bool darkScheme);

// Lines longer than this stay plain: laying out one line of a hundred thousand coloured tokens
// holds the UI for many seconds, and a block comment or string open before it ends there.
inline constexpr int kLongestHighlightedLine = 10000;

class CodeHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
  public:
    // Neither may be null; both must outlive the highlighter.
    CodeHighlighter(QTextDocument* document, const Grammar* grammar,
                    QHash<TokenKind, QTextCharFormat> styles);
    // New colours (a theme switch), applied to every line again.
    void setStyles(QHash<TokenKind, QTextCharFormat> styles);

  protected:
    void highlightBlock(const QString& text) override;

  private:
    const Grammar* grammar_;
    QHash<TokenKind, QTextCharFormat> styles_;
};

}  // namespace vardelo::viewers
