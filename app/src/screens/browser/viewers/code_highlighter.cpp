/*
 * Splits source text into tokens line by line and colours them in a QTextDocument. A grammar is
 * plain data (word lists, comment and quote marks, ordered patterns) held in a table built on
 * first use and looked up by language id. The highlighter passes the state left by the previous
 * line to tokenizeLine, which returns the tokens and updates that state, so block comments and
 * triple-quoted strings can span lines. Themes are looked up separately by name and give a format
 * per token kind, with colours adjusted for contrast before they are handed out.
 */
#include "screens/browser/viewers/code_highlighter.h"

#include <QSet>

#include "ui_common/contrast.h"
#include "screens/browser/viewers/viewer_bounds.h"

namespace vardelo::viewers {

namespace {

// Empty parts are skipped, so an empty text gives an empty list and a doubled space adds no empty
// word. The long lists below are adjacent literals joined by the language, so a piece needs its
// trailing space or two words fuse into one.
QStringList words(const char* text) {
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// The multiline option is not set, so ^ holds only at the very start of the line, even when a
// match is tried at a later offset. That is why a pattern such as "^-.*" cannot fire in the middle
// of a line.
QRegularExpression rx(const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern));
}

Grammar cLike(const char* id, const char* keywords, const char* builtIns, const char* literals) {
    Grammar g;
    g.id = QString::fromLatin1(id);
    g.keywords = words(keywords);
    g.builtIns = words(builtIns);
    g.literals = words(literals);
    g.lineComments = {QStringLiteral("//")};
    g.blockOpen = QStringLiteral("/*");
    g.blockClose = QStringLiteral("*/");
    return g;
}

// Starting point for languages whose only comment mark is #. No block comment marks are set here.
Grammar hashCommented(const char* id, const char* keywords, const char* builtIns,
                      const char* literals) {
    Grammar g;
    g.id = QString::fromLatin1(id);
    g.keywords = words(keywords);
    g.builtIns = words(builtIns);
    g.literals = words(literals);
    g.lineComments = {QStringLiteral("#")};
    return g;
}

// The id is the key in the lookup table, so two grammars with one id would leave only the later
// one. Variants are copied from a finished base: a change to the base made after the copy does not
// reach the variant.
std::vector<Grammar> makeGrammars() {
    std::vector<Grammar> all;

    Grammar python = hashCommented(
        "python",
        "and as assert async await break class continue def del elif else except finally for from "
        "global "
        "if import in is lambda nonlocal not or pass raise return try while with yield match case",
        "print len range open int float str list dict set tuple bool type isinstance super object "
        "enumerate zip map filter sorted min max sum abs any all self",
        "True False None");
    // Turns on the triple-quote step of tokenizeLine, the only string form whose open state is
    // carried to the next line.
    python.tripleQuotes = true;
    python.rules = {{rx("@[A-Za-z_][\\w.]*"), TokenKind::Meta}};
    all.push_back(python);

    Grammar bash = hashCommented(
        "bash",
        "if then else elif fi for while until do done case esac in function select return exit "
        "break continue local export readonly declare unset shift",
        "echo printf read cd pwd source test eval exec set trap alias cat grep sed awk",
        "true false");
    // Rules run before the comment step. The first one therefore keeps "#!/bin/sh" from becoming a
    // comment, and the second takes "$#" and "${#list}" whole, so that their # does not start one.
    bash.rules = {{rx("^#!.*"), TokenKind::Meta},
                  {rx("\\$\\{[^}]*\\}|\\$[A-Za-z_]\\w*|\\$[0-9@#?$!*-]"), TokenKind::Variable}};
    all.push_back(bash);
    Grammar shell = bash;
    shell.id = QStringLiteral("shell");
    all.push_back(shell);

    Grammar yaml = hashCommented("yaml", "", "", "true false null yes no on off");
    yaml.rules = {{rx("^---|^\\.\\.\\."), TokenKind::Meta},
                  {rx("^\\s*-?\\s*[\\w.\\-/]+(?=\\s*:(\\s|$))"), TokenKind::Attribute},
                  {rx("[&*][\\w-]+"), TokenKind::Variable}};
    all.push_back(yaml);

    Grammar ini;
    ini.id = QStringLiteral("ini");
    ini.lineComments = {QStringLiteral(";"), QStringLiteral("#")};
    ini.literals = words("true false on off yes no");
    // The section rule and the key rule both begin at the line start, so brackets or equals signs
    // later in a value are not taken for structure.
    ini.rules = {{rx("^\\s*\\[[^\\]]*\\]"), TokenKind::Section},
                 {rx("^\\s*[\\w.\\-]+(?=\\s*[=:])"), TokenKind::Attribute}};
    all.push_back(ini);
    Grammar properties = ini;
    properties.id = QStringLiteral("properties");
    properties.lineComments = {QStringLiteral("#"), QStringLiteral("!")};
    // Values here are free text. With quotes left on, the apostrophe in "it's ready" would open a
    // string running to the end of the line.
    properties.quotes.clear();
    all.push_back(properties);

    Grammar diff;
    diff.id = QStringLiteral("diff");
    diff.quotes.clear();
    // Order matters: "+++ b/main.c" also fits the addition rule and "--- a/main.c" the deletion
    // rule, so the header rule has to come first. The trailing .* makes one token of the whole
    // line.
    diff.rules = {{rx("^(\\+\\+\\+|---|diff |index ).*"), TokenKind::Meta},
                  {rx("^@@.*"), TokenKind::Section},
                  {rx("^\\+.*"), TokenKind::Addition},
                  {rx("^-.*"), TokenKind::Deletion}};
    all.push_back(diff);

    const char* cKeywords =
        "auto break case char const continue default do double else enum extern float for goto if "
        "inline int "
        "long register restrict return short signed sizeof static struct switch typedef union "
        "unsigned void "
        "volatile while";
    Grammar c = cLike("c", cKeywords, "printf malloc free memcpy strlen size_t NULL", "true false");
    // Covers only the hash and the directive name. In "#include "a.h"" the rule takes "#include",
    // and the quoted name is then read by the normal string step.
    c.rules = {{rx("^\\s*#\\s*\\w+"), TokenKind::Meta}};
    all.push_back(c);
    Grammar cpp = cLike(
        "cpp",
        "alignas alignof auto bool break case catch char char8_t char16_t char32_t class concept "
        "const consteval "
        "constexpr constinit const_cast continue co_await co_return co_yield decltype default "
        "delete do double "
        "dynamic_cast else enum explicit export extern float for friend goto if inline int long "
        "mutable namespace "
        "new noexcept operator private protected public register reinterpret_cast requires return "
        "short signed "
        "sizeof static static_assert static_cast struct switch template this thread_local throw "
        "try typedef "
        "typeid typename union unsigned using virtual void volatile wchar_t while override final",
        "std string vector map set unique_ptr shared_ptr size_t cout cerr endl",
        "true false nullptr");
    // Shares the preprocessor rule, so c.rules has to be filled before this line.
    cpp.rules = c.rules;
    all.push_back(cpp);
    Grammar arduino = cpp;
    arduino.id = QStringLiteral("arduino");
    all.push_back(arduino);

    all.push_back(cLike("java",
                        "abstract assert boolean break byte case catch char class const continue "
                        "default do double else enum "
                        "extends final finally float for goto if implements import instanceof int "
                        "interface long native new "
                        "package private protected public return short static strictfp super "
                        "switch synchronized this throw "
                        "throws transient try var void volatile while record yield",
                        "String System Object Integer List Map ArrayList HashMap Override",
                        "true false null"));
    // back() is the grammar just pushed, so this must directly follow its push_back. The rule wins
    // over the word lists: "@Override" is one Meta token although Override is also a built-in.
    all.back().rules = {{rx("@[A-Za-z_]\\w*"), TokenKind::Meta}};

    const char* jsKeywords =
        "async await break case catch class const continue debugger default delete do else export "
        "extends "
        "finally for function if import in instanceof let new of return static super switch this "
        "throw try "
        "typeof var void while with yield from as";
    Grammar js = cLike("javascript", jsKeywords,
                       "console window document Math JSON Promise Array Object String Number "
                       "Boolean Map Set require module",
                       "true false null undefined NaN Infinity");
    // Adds the backtick as a quote. Like the other single quotes it sets no state, so an unclosed
    // one colours to the end of its own line only.
    js.quotes = QStringLiteral("\"'`");
    all.push_back(js);
    Grammar ts = js;
    ts.id = QStringLiteral("typescript");
    ts.keywords += words(
        "interface type enum implements namespace declare abstract private protected public "
        "readonly keyof is infer");
    // Keywords are looked up before built-ins, so "void", which is already in the JavaScript
    // keywords copied above, stays a keyword.
    ts.builtIns += words("string number boolean any unknown never void");
    all.push_back(ts);

    Grammar dart = cLike(
        "dart",
        "abstract as assert async await break case catch class const continue covariant default "
        "deferred do "
        "dynamic else enum export extends extension external factory final finally for get hide if "
        "implements "
        "import in interface is late library mixin new on operator part required rethrow return "
        "sealed set show "
        "static super switch sync this throw try typedef var void when while with yield",
        "int double num String bool List Map Set Future Stream Object print", "true false null");
    dart.tripleQuotes = true;
    dart.rules = {{rx("@[A-Za-z_]\\w*"), TokenKind::Meta}};
    all.push_back(dart);

    all.push_back(
        hashCommented("r", "if else repeat while function for in next break return library require",
                      "c list data.frame print paste cat length sum mean matrix vector",
                      "TRUE FALSE NULL NA NaN Inf T F"));

    all.push_back(cLike("csharp",
                        "abstract as base bool break byte case catch char checked class const "
                        "continue decimal default delegate "
                        "do double else enum event explicit extern finally fixed float for foreach "
                        "goto if implicit in int "
                        "interface internal is lock long namespace new object operator out "
                        "override params private protected "
                        "public readonly ref return sbyte sealed short sizeof stackalloc static "
                        "string struct switch this throw "
                        "try typeof uint ulong unchecked unsafe ushort using var virtual void "
                        "volatile while async await",
                        "Console String List Dictionary Task", "true false null"));

    all.push_back(cLike("go",
                        "break case chan const continue default defer else fallthrough for func go "
                        "goto if import interface map "
                        "package range return select struct switch type var",
                        "append cap close copy delete len make new panic print println recover "
                        "string int float64 error byte rune",
                        "true false nil iota"));
    all.back().quotes = QStringLiteral("\"'`");

    all.push_back(
        cLike("rust",
              "as async await break const continue crate dyn else enum extern fn for if impl in "
              "let loop match mod move "
              "mut pub ref return self Self static struct super trait type unsafe use where while",
              "Vec String Option Result Box Some Ok Err println format vec", "true false None"));
    // The attribute rule takes text such as "#[derive(Debug)]" whole. The macro rule includes the
    // exclamation mark, so "println!" is one token.
    all.back().rules = {{rx("#!?\\[[^\\]]*\\]"), TokenKind::Meta},
                        {rx("[A-Za-z_]\\w*!"), TokenKind::BuiltIn}};

    all.push_back(
        cLike("kotlin",
              "as break class continue do else false for fun if in interface is null object "
              "package return super "
              "this throw true try typealias val var when while by catch constructor finally get "
              "import init set "
              "companion data override private public protected internal open sealed suspend",
              "println String Int Long Double Boolean List Map listOf mapOf", "true false null"));
    all.push_back(cLike("swift",
                        "associatedtype class deinit enum extension func import init inout let "
                        "operator protocol static struct "
                        "subscript typealias var break case continue default defer do else "
                        "fallthrough for guard if in repeat "
                        "return switch where while as catch is rethrows throw throws try",
                        "print String Int Double Bool Array Dictionary", "true false nil self"));
    all.push_back(cLike("scala",
                        "abstract case catch class def do else extends final finally for forSome "
                        "if implicit import lazy match "
                        "new object override package private protected return sealed super this "
                        "throw trait try type val var "
                        "while with yield",
                        "println String Int List Map Option Some", "true false null None"));
    all.push_back(cLike("css", "", "", ""));
    // cLike added // as a comment mark. CSS has only the block form, and an unquoted address in
    // url() would otherwise turn into a comment after its scheme.
    all.back().lineComments.clear();
    // A name is a selector only if an opening brace follows with no other brace between. In "a {
    // color: red }" the "a" qualifies, while "color" has no brace ahead and falls through to the
    // property rule. The same test splits "#fade {" (selector) from "color: #fade;" (number), so
    // the selector rule must stay ahead of the hex rule.
    all.back().rules = {{rx("[.#]?[A-Za-z_-][\\w-]*(?=[^{}]*\\{)"), TokenKind::Title},
                        {rx("[A-Za-z-]+(?=\\s*:)"), TokenKind::Attribute},
                        {rx("#[0-9A-Fa-f]{3,8}\\b"), TokenKind::Number},
                        {rx("@[\\w-]+"), TokenKind::Keyword}};

    Grammar json;
    json.id = QStringLiteral("json");
    json.quotes = QStringLiteral("\"");
    json.literals = words("true false null");
    // A string followed by a colon is a key; without the colon the rule fails and the quote step
    // colours it as a String. Escapes are consumed in pairs, so an escaped quote does not end the
    // key early.
    json.rules = {{rx("\"(?:[^\"\\\\]|\\\\.)*\"(?=\\s*:)"), TokenKind::Attribute}};
    all.push_back(json);

    Grammar sql;
    sql.id = QStringLiteral("sql");
    // Lets "SELECT" and "Select" match the lower-case lists. The flag affects the word lists only,
    // not the rules.
    sql.caseInsensitiveWords = true;
    sql.keywords = words(
        "select from where and or not insert into values update set delete create table drop alter "
        "index view "
        "join inner left right outer full on group by order having limit offset as distinct union "
        "all exists in "
        "is like between case when then else end primary key foreign references default begin "
        "commit rollback");
    sql.builtIns =
        words("count sum avg min max coalesce cast integer int text varchar real date timestamp");
    sql.literals = words("null true false");
    sql.lineComments = {QStringLiteral("--")};
    sql.blockOpen = QStringLiteral("/*");
    sql.blockClose = QStringLiteral("*/");
    all.push_back(sql);
    Grammar pgsql = sql;
    pgsql.id = QStringLiteral("pgsql");
    all.push_back(pgsql);

    Grammar ruby = hashCommented(
        "ruby",
        "alias and begin break case class def defined do else elsif end ensure for if in module "
        "next not or redo "
        "rescue retry return self super then undef unless until when while yield require",
        "puts print attr_accessor attr_reader include extend raise lambda proc", "true false nil");
    // A leading colon marks a symbol, and one or two @ signs mark instance and class variables;
    // the sign is part of the token.
    ruby.rules = {{rx(":[A-Za-z_]\\w*"), TokenKind::Literal},
                  {rx("@{1,2}[A-Za-z_]\\w*"), TokenKind::Variable}};
    all.push_back(ruby);

    Grammar perl = hashCommented("perl",
                                 "my our local sub if elsif else unless while until for foreach "
                                 "last next redo return use no package "
                                 "require and or not eq ne lt gt le ge",
                                 "print printf open close die warn push pop shift split join", "");
    perl.rules = {{rx("[$@%][A-Za-z_]\\w*"), TokenKind::Variable}};
    all.push_back(perl);

    Grammar lua;
    lua.id = QStringLiteral("lua");
    lua.keywords = words(
        "and break do else elseif end for function goto if in local not or repeat return then "
        "until while");
    lua.builtIns = words("print pairs ipairs require type tostring tonumber table string math");
    lua.literals = words("true false nil");
    lua.lineComments = {QStringLiteral("--")};
    all.push_back(lua);

    Grammar php = cLike("php",
                        "abstract and as break case catch class clone const continue declare "
                        "default do echo else elseif empty "
                        "endif extends final finally for foreach function global if implements "
                        "include interface isset list "
                        "namespace new or private protected public require return static switch "
                        "throw trait try unset use var "
                        "while",
                        "array print", "true false null TRUE FALSE NULL");
    // Added to the // mark from cLike, so both start a comment.
    php.lineComments << QStringLiteral("#");
    php.rules = {{rx("\\$[A-Za-z_]\\w*"), TokenKind::Variable},
                 {rx("<\\?php|\\?>"), TokenKind::Meta}};
    all.push_back(php);

    Grammar cmake = hashCommented("cmake",
                                  "if else elseif endif foreach endforeach while endwhile function "
                                  "endfunction macro endmacro return",
                                  "add_executable add_library add_subdirectory add_test "
                                  "find_package include message option project set "
                                  "target_link_libraries target_include_directories target_sources "
                                  "target_compile_definitions list string",
                                  "ON OFF TRUE FALSE");
    cmake.caseInsensitiveWords = true;
    // Only the double quote delimits strings in CMake, so an apostrophe in an unquoted argument
    // stays plain.
    cmake.quotes = QStringLiteral("\"");
    cmake.rules = {{rx("\\$\\{[^}]*\\}"), TokenKind::Variable}};
    all.push_back(cmake);

    Grammar makefile = hashCommented(
        "makefile", "ifeq ifneq ifdef ifndef else endif include define endef export", "", "");
    // The character after the colon must not be =, which separates the rule "app: main.o" from the
    // assignment "CC := gcc". A tab is not in the leading character set, so recipe lines are not
    // read as targets.
    makefile.rules = {{rx("^[\\w.\\-/%$() ]+(?=\\s*:[^=])"), TokenKind::Title},
                      {rx("\\$[({][^)}]*[)}]|\\$[@<^?*]"), TokenKind::Variable}};
    all.push_back(makefile);

    Grammar dockerfile = hashCommented("dockerfile",
                                       "FROM RUN CMD LABEL EXPOSE ENV ADD COPY ENTRYPOINT VOLUME "
                                       "USER WORKDIR ARG ONBUILD STOPSIGNAL HEALTHCHECK SHELL AS",
                                       "", "");
    // Instructions are often written in lower case, so "from" and "FROM" both count.
    dockerfile.caseInsensitiveWords = true;
    all.push_back(dockerfile);

    Grammar xml;
    xml.id = QStringLiteral("xml");
    // Apostrophes are common in text between tags. The last rule below colours quoted values
    // instead, and it needs the closing quote on the same line, so the lone one in "don't" stays
    // plain.
    xml.quotes.clear();
    xml.blockOpen = QStringLiteral("<!--");
    xml.blockClose = QStringLiteral("-->");
    // The tag rule wants a letter, underscore or slash after <, so "<!--" matches no rule and
    // reaches the block comment step.
    xml.rules = {{rx("<\\?[^?]*\\?>"), TokenKind::Meta},
                 {rx("</?[A-Za-z_][\\w:.-]*|/?>"), TokenKind::Title},
                 {rx("[A-Za-z_][\\w:.-]*(?==)"), TokenKind::Attribute},
                 {rx("\"[^\"]*\"|'[^']*'"), TokenKind::String}};
    all.push_back(xml);

    Grammar latex;
    latex.id = QStringLiteral("latex");
    latex.quotes.clear();
    latex.lineComments = {QStringLiteral("%")};
    // Since rules run before comments, "\%" is taken here as a command and its percent sign does
    // not start a comment.
    latex.rules = {{rx("\\\\[A-Za-z@]+|\\\\."), TokenKind::Keyword},
                   {rx("\\$[^$]*\\$"), TokenKind::String}};
    all.push_back(latex);

    Grammar matlab;
    matlab.id = QStringLiteral("matlab");
    matlab.keywords = words(
        "break case catch classdef continue else elseif end for function global if otherwise "
        "parfor persistent return spmd switch try while");
    matlab.builtIns = words("disp zeros ones size length plot figure numel");
    matlab.literals = words("true false pi");
    matlab.lineComments = {QStringLiteral("%")};
    // In MATLAB an apostrophe is also the transpose operator, so treating it as a quote would
    // colour the rest of a line such as "b = a' * c".
    matlab.quotes = QStringLiteral("\"");
    all.push_back(matlab);

    Grammar julia =
        hashCommented("julia",
                      "begin break catch const continue do else elseif end export finally for "
                      "function global if import let "
                      "local macro module quote return struct try using while mutable abstract",
                      "println print length push! Int Float64 String Array Vector Dict",
                      "true false nothing missing");
    all.push_back(julia);

    Grammar powershell =
        hashCommented("powershell",
                      "begin break catch continue data do dynamicparam else elseif end exit filter "
                      "finally for foreach from "
                      "function if in param process return switch throw trap try until while",
                      "Write-Host Get-Item", "$true $false $null");
    powershell.caseInsensitiveWords = true;
    powershell.rules = {{rx("\\$[A-Za-z_]\\w*"), TokenKind::Variable}};
    all.push_back(powershell);

    return all;
}

// Built once, on the first call, and not changed afterwards. The pointers given out by grammarFor
// rely on that: an insertion later could move the values.
const QHash<QString, Grammar>& grammars() {
    static const QHash<QString, Grammar> map = [] {
        QHash<QString, Grammar> m;
        for (Grammar& g : makeGrammars()) m.insert(g.id, std::move(g));
        return m;
    }();
    return map;
}

// isLetter covers Unicode letters, so identifiers outside ASCII are read as whole words. Digits
// are left out here and accepted by isWordChar from the second character on.
bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The hex and binary forms come first; otherwise "0x1F" would stop after "0x", with the x taken as
// a unit suffix. "1.5e-3f" matches as 1.5, then the exponent e-3, then the suffix f, and "10px" is
// one token.
const QRegularExpression& numberPattern() {
    static const QRegularExpression re(
        QStringLiteral("0[xX][0-9A-Fa-f_]+|0[bB][01_]+|(?:\\d[\\d_]*\\.?\\d*|\\.\\d+)(?:[eE][+-]?"
                       "\\d+)?[A-Za-z]*"));
    return re;
}

// Values of the state carried between lines; 0 means ordinary code. Qt stores them per text block,
// with -1 for a block that has no state yet, so new values must be positive and distinct.
constexpr int kInBlockComment = 1;
constexpr int kInTripleDouble = 2;
constexpr int kInTripleSingle = 3;

}  // namespace

// Returns null for an unknown id. The lookup is exact: "cpp" is found, "CPP" is not. The table
// owns the grammar, and the pointer stays good while the table lives.
const Grammar* grammarFor(const QString& languageId) {
    auto it = grammars().constFind(languageId);
    return it == grammars().constEnd() ? nullptr : &it.value();
}

// state is both input and output: what is still open when the line starts, and what is open when
// it ends. Tokens come out in ascending order without overlap, and text that gets no token is
// plain. On an empty line the loop does not run and state is kept, so a block comment survives
// blank lines.
std::vector<Token> tokenizeLine(const Grammar& g, const QString& line, int& state) {
    std::vector<Token> tokens;
    // A text with broken surrogates stays plain: the rules below match it unchecked.
    if (!QStringView(line).isValidUtf16()) {
        // Clears anything left open by earlier lines too, so the next line starts as ordinary
        // code.
        state = 0;
        return tokens;
    }
    const int n = static_cast<int>(line.size());
    int pos = 0;
    // Each rule is tried at one offset and looks at a few characters there; checking the whole
    // line again at every try would make a line cost its length squared.
    const auto anchored =
        QRegularExpression::MatchOptions(QRegularExpression::AnchorAtOffsetMatchOption |
                                         QRegularExpression::DontCheckSubjectStringMatchOption);
    // Takes a half-open range and stores a length: 3 to 8 becomes start 3, length 5.
    auto push = [&](int start, int end, TokenKind kind) {
        if (end > start) tokens.push_back({start, end - start, kind});
    };
    const Qt::CaseSensitivity wordCase =
        g.caseInsensitiveWords ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // A pass adds at most one token, so the bound is not exceeded. Every branch must also move pos
    // forward, or the loop would not end.
    while (pos < n && tokens.size() < static_cast<std::size_t>(kMostTokensPerLine)) {
        if (state == kInBlockComment) {
            const qsizetype close = line.indexOf(g.blockClose, pos);
            const int end = close < 0 ? n : static_cast<int>(close + g.blockClose.size());
            push(pos, end, TokenKind::Comment);
            if (close >= 0) state = 0;
            pos = end;
            continue;
        }
        // The state remembers which delimiter opened the string, so ''' inside a """ string does
        // not end it.
        if (state == kInTripleDouble || state == kInTripleSingle) {
            const QString delimiter =
                state == kInTripleDouble ? QStringLiteral("\"\"\"") : QStringLiteral("'''");
            const qsizetype close = line.indexOf(delimiter, pos);
            const int end = close < 0 ? n : static_cast<int>(close + 3);
            push(pos, end, TokenKind::String);
            if (close >= 0) state = 0;
            pos = end;
            continue;
        }
        bool matched = false;
        // The first rule that fits wins, ahead of comments, strings, numbers and words. Because
        // later steps consume strings and words whole, rules are not tried inside them: a variable
        // within a quoted string keeps the string colour.
        for (const auto& [re, kind] : g.rules) {
            // The match has to begin exactly at pos. Unanchored, a hit further along the line
            // would be coloured at the wrong place.
            const auto m = re.match(line, pos, QRegularExpression::NormalMatch, anchored);
            // An empty match would leave pos where it is and repeat forever, so it counts as no
            // match.
            if (m.hasMatch() && m.capturedLength() > 0) {
                push(pos, pos + static_cast<int>(m.capturedLength()), kind);
                pos += static_cast<int>(m.capturedLength());
                matched = true;
                break;
            }
        }
        if (matched) continue;
        for (const QString& lc : g.lineComments) {
            if (QStringView(line).mid(pos).startsWith(lc)) {
                push(pos, n, TokenKind::Comment);
                pos = n;
                matched = true;
                break;
            }
        }
        // pos is already at the line end, so the reset after the loop is not triggered.
        if (matched) break;
        if (!g.blockOpen.isEmpty() && QStringView(line).mid(pos).startsWith(g.blockOpen)) {
            state = kInBlockComment;
            const qsizetype close = line.indexOf(g.blockClose, pos + g.blockOpen.size());
            const int end = close < 0 ? n : static_cast<int>(close + g.blockClose.size());
            push(pos, end, TokenKind::Comment);
            if (close >= 0) state = 0;
            pos = end;
            continue;
        }
        // The triple form must be tested before single quotes, which would read """ as an empty
        // string followed by a new opening quote.
        const QChar c = line[pos];
        if (g.tripleQuotes && (c == QLatin1Char('"') || c == QLatin1Char('\'')) &&
            QStringView(line).mid(pos, 3) == QString(3, c)) {
            const qsizetype close = line.indexOf(QString(3, c), pos + 3);
            const int end = close < 0 ? n : static_cast<int>(close + 3);
            push(pos, end, TokenKind::String);
            if (close < 0) state = c == QLatin1Char('"') ? kInTripleDouble : kInTripleSingle;
            pos = end;
            continue;
        }
        if (g.quotes.contains(c)) {
            // A backslash steps over the character after it. In "a\"b" with its outer quotes, end
            // goes 1, 2, 4, 5 and stops at the real closing quote.
            int end = pos + 1;
            while (end < n && line[end] != c) end += line[end] == QLatin1Char('\\') ? 2 : 1;
            // The + 1 takes in the closing quote. With no close, or a backslash as the last
            // character, end can be past the line, so it is clamped to n.
            end = std::min(end + 1, n);
            push(pos, end, TokenKind::String);
            pos = end;
            continue;
        }
        // A digit or a dot right after a word character does not start a number. In "1.2.3" the
        // first token is "1.2", the second dot is skipped, and "3" becomes its own number because
        // a dot precedes it.
        if ((c.isDigit() || (c == QLatin1Char('.') && pos + 1 < n && line[pos + 1].isDigit())) &&
            (pos == 0 || !isWordChar(line[pos - 1]))) {
            const auto m =
                numberPattern().match(line, pos, QRegularExpression::NormalMatch, anchored);
            // isDigit accepts digits of other scripts, while \d in the pattern covers ASCII only.
            // Such a digit gives no match and is taken as one character, which keeps the loop
            // moving.
            const int length = m.hasMatch() ? std::max(1, static_cast<int>(m.capturedLength())) : 1;
            push(pos, pos + length, TokenKind::Number);
            pos += length;
            continue;
        }
        if (isWordStart(c)) {
            int end = pos + 1;
            while (end < n && isWordChar(line[end])) ++end;
            // The whole word is compared, so "format" is not coloured for its "for".
            const QString word = line.mid(pos, end - pos);
            // A word in several lists takes the first kind here: keyword, then literal, then
            // built-in. A word in none gets no token but is still skipped as a whole.
            if (g.keywords.contains(word, wordCase))
                push(pos, end, TokenKind::Keyword);
            else if (g.literals.contains(word, wordCase))
                push(pos, end, TokenKind::Literal);
            else if (g.builtIns.contains(word, wordCase))
                push(pos, end, TokenKind::BuiltIn);
            pos = end;
            continue;
        }
        ++pos;
    }
    // Stopped at the token bound: the rest of the line stays plain, and nothing it may open
    // runs on into the next line.
    if (pos < n) state = 0;
    return tokens;
}

namespace {

// Without a background argument the brush stays unset, which readable() uses to tell that the text
// is drawn on the theme's own background.
QTextCharFormat format(const char* color, bool bold = false, bool italic = false,
                       const char* background = nullptr) {
    QTextCharFormat f;
    f.setForeground(QColor(QLatin1String(color)));
    if (bold) f.setFontWeight(QFont::Bold);
    if (italic) f.setFontItalic(true);
    if (background) f.setBackground(QColor(QLatin1String(background)));
    return f;
}

}  // namespace

namespace {

// Every token and the line numbers read on what they are drawn on (4.5 : 1); the themes' own
// colours do not all (monokai's comments are 3.2 : 1 on its background and its keywords 4.1,
// github's built-ins 3.5 and its line numbers 2.8). A colour that reads stays as it is.
constexpr double kReadable = 4.5;

// Works on its own copy. The line numbers and token styles are adjusted; the plain foreground and
// the backgrounds are left as given.
CodeTheme readable(CodeTheme t) {
    t.gutterText = QColor(ui::readableOn(t.gutterText, t.background, kReadable).rgb());
    for (auto it = t.styles.begin(); it != t.styles.end(); ++it) {
        QTextCharFormat& f = it.value();
        // A style with its own background is judged against that, such as github's additions on
        // #f0fff4. An unset brush reports black as its colour, so it has to be told apart by
        // style, or contrast would be measured against black.
        const QColor under = f.background().style() == Qt::NoBrush ? t.background : f.background().color();
        f.setForeground(QColor(ui::readableOn(f.foreground().color(), under, kReadable).rgb()));
    }
    return t;
}

// Declared ahead because codeTheme uses it before the definition; reopening the unnamed namespace
// below continues the same one.
std::optional<CodeTheme> builtTheme(const QString& name);

}  // namespace

// Gives nothing for an unknown name. Since the result has passed through readable(), a colour can
// differ from the one written in builtTheme.
std::optional<CodeTheme> codeTheme(const QString& name) {
    const std::optional<CodeTheme> theme = builtTheme(name);
    if (!theme) return std::nullopt;
    return readable(*theme);
}

namespace {

// The raw palettes. A new theme needs a branch here and, to be chosen by colour scheme, its exact
// name in codeThemeNameFor. A token kind left out of styles is drawn as plain text.
std::optional<CodeTheme> builtTheme(const QString& name) {
    if (name == QLatin1String("github")) {
        CodeTheme t;
        t.name = name;
        t.background = QColor(0xff, 0xff, 0xff);
        t.foreground = QColor(0x24, 0x29, 0x2e);
        t.gutterText = QColor(0x95, 0x9d, 0xa5);
        t.styles = {{TokenKind::Keyword, format("#d73a49")},
                    {TokenKind::BuiltIn, format("#e36209")},
                    {TokenKind::Literal, format("#005cc5")},
                    {TokenKind::String, format("#032f62")},
                    {TokenKind::Number, format("#005cc5")},
                    {TokenKind::Comment, format("#6a737d", false, true)},
                    {TokenKind::Meta, format("#6f42c1")},
                    {TokenKind::Title, format("#6f42c1")},
                    {TokenKind::Attribute, format("#005cc5")},
                    {TokenKind::Variable, format("#e36209")},
                    {TokenKind::Addition, format("#22863a", false, false, "#f0fff4")},
                    {TokenKind::Deletion, format("#b31d28", false, false, "#ffeef0")},
                    {TokenKind::Section, format("#005cc5", true)}};
        return t;
    }
    if (name == QLatin1String("monokai-sublime")) {
        CodeTheme t;
        t.name = name;
        t.background = QColor(0x23, 0x24, 0x1f);
        t.foreground = QColor(0xf8, 0xf8, 0xf2);
        t.gutterText = QColor(0x90, 0x90, 0x8a);
        // Additions and deletions have no background of their own here, so their contrast is
        // measured against the theme background.
        t.styles = {
            {TokenKind::Keyword, format("#f92672")},      {TokenKind::BuiltIn, format("#66d9ef")},
            {TokenKind::Literal, format("#ae81ff")},      {TokenKind::String, format("#e6db74")},
            {TokenKind::Number, format("#ae81ff")},       {TokenKind::Comment, format("#75715e")},
            {TokenKind::Meta, format("#75715e")},         {TokenKind::Title, format("#a6e22e")},
            {TokenKind::Attribute, format("#a6e22e")},    {TokenKind::Variable, format("#fd971f")},
            {TokenKind::Addition, format("#a6e22e")},     {TokenKind::Deletion, format("#f92672")},
            {TokenKind::Section, format("#a6e22e", true)}};
        return t;
    }
    return std::nullopt;
}

}  // namespace

// Both names must match the ones compared in builtTheme, or codeTheme returns nothing for them.
QString codeThemeNameFor(bool darkScheme) {
    return darkScheme ? QStringLiteral("monokai-sublime") : QStringLiteral("github");
}

// grammar is kept as a bare pointer and not deleted here. It must be non-null and outlive the
// highlighter, so a null from grammarFor has to be handled before construction. Passing the
// document attaches the highlighter to it and makes it the parent.
CodeHighlighter::CodeHighlighter(QTextDocument* document, const Grammar* grammar,
                                 QHash<TokenKind, QTextCharFormat> styles)
    : QSyntaxHighlighter(document), grammar_(grammar), styles_(std::move(styles)) {}

// Formats already applied to the text do not follow styles_, so the document is run through
// highlightBlock again. The cost grows with the whole text.
void CodeHighlighter::setStyles(QHash<TokenKind, QTextCharFormat> styles) {
    styles_ = std::move(styles);
    rehighlight();
}

void CodeHighlighter::highlightBlock(const QString& text) {
    // A line over the limit stays plain, and setting the state to 0 keeps a comment or string
    // opened above it from running on below. A line of exactly the limit is still highlighted.
    if (text.size() > kLongestHighlightedLine) {
        setCurrentBlockState(0);
        return;
    }
    // Qt reports -1 for the first block and for one whose predecessor has no state; both mean
    // ordinary code.
    int state = std::max(0, previousBlockState());
    for (const Token& t : tokenizeLine(*grammar_, text, state)) {
        auto it = styles_.constFind(t.kind);
        // A kind the theme does not style keeps the default text format. Token offsets count from
        // the start of the line, as setFormat expects.
        if (it != styles_.constEnd()) setFormat(t.start, t.length, it.value());
    }
    setCurrentBlockState(state);
}

}  // namespace vardelo::viewers
