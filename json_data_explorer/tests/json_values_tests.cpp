/*
 * Checks the JSON viewer's handling of text without any widget: decoding a file, turning values
 * into shown text, and copying nodes as paths, Python literals or JSON. The copy, number and depth
 * tests fill a DataExplorerStore from a parsed document and compare the texts of its nodes with
 * literal expectations, while the decoding and link tests call the json_values functions directly.
 * The helper nodeAt reaches a node by a chain of keys and returns null for a key that is not
 * there, so the table-driven tests assert on the node before they use it.
 */
#include "json_data_explorer/data_explorer_store.h"
#include "json_data_explorer/json_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vardelo::json_explorer;

namespace {

// The node at a chain of keys from the top.
const NodeViewModelState* nodeAt(const DataExplorerStore& store, const QStringList& keys) {
    // Descends one level per key, first among the parentless nodes, then among the children of the
    // node just found. An empty chain gives null too, since current is never set. List elements go
    // by their index as text: sample, tags, 1 reaches the second tag.
    const NodeViewModelState* current = nullptr;
    for (const QString& key : keys) {
        // The lambda returns a reference, so its list must outlive the call, which the static
        // does. It is cleared first because it still holds the nodes of the previous walk, whose
        // store may be gone.
        const NodeList& candidates = current ? current->children() : [&]() -> const NodeList& {
            static NodeList top;
            top.clear();
            for (auto* node : store.allNodes())
                if (!node->parent())
                    top.push_back(node);
            return top;
        }();
        const NodeViewModelState* found = nullptr;
        for (auto* node : candidates)
            if (node->key() == key)
                found = node;
        if (!found)
            return nullptr;
        current = found;
    }
    return current;
}

}  // namespace

// In the path form a scalar is a Python literal such as 'demo', True or None, while a container is
// indented text that keeps double quotes but writes True and None. The value form stays JSON,
// except that a text is copied bare, without quotes.
TEST(CopyForms, WorkedExample) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(
        R"({"sample": {"name": "demo", "valid": true, "gain": 2.5, "tags": ["x", null]}})"));
    struct Case {
        QStringList keys;
        const char* path;
        const char* pathValue;
        const char* value;
    };
    const Case cases[] = {
        {{"sample"}, "json_data['sample']",
         "json_data['sample'] = {\n  \"name\": \"demo\",\n  \"valid\": True,\n  \"gain\": 2.5,\n"
         "  \"tags\": [\n    \"x\",\n    None\n  ]\n}",
         "{\n  \"name\": \"demo\",\n  \"valid\": true,\n  \"gain\": 2.5,\n  \"tags\": [\n"
         "    \"x\",\n    null\n  ]\n}"},
        {{"sample", "name"}, "json_data['sample']['name']", "json_data['sample']['name'] = 'demo'",
         "demo"},
        {{"sample", "valid"}, "json_data['sample']['valid']",
         "json_data['sample']['valid'] = True", "true"},
        {{"sample", "gain"}, "json_data['sample']['gain']", "json_data['sample']['gain'] = 2.5",
         "2.5"},
        {{"sample", "tags"}, "json_data['sample']['tags']",
         "json_data['sample']['tags'] = [\n  \"x\",\n  None\n]", "[\n  \"x\",\n  null\n]"},
        {{"sample", "tags", "1"}, "json_data['sample']['tags'][1]",
         "json_data['sample']['tags'][1] = None", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys.join('/').toStdString());
        const auto* node = nodeAt(store, c.keys);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(buildNodePath(*node), QString::fromUtf8(c.path));
        EXPECT_EQ(copyPathValueText(*node), QString::fromUtf8(c.pathValue));
        EXPECT_EQ(copyValueText(*node), QString::fromUtf8(c.value));
    }
}

// A top-level list hangs under a node with the key data, and that first key adds nothing to the
// path: [10, 20] gives json_data[1]. An object's own first key data is dropped likewise. A key of
// digits alone is written as an index even in an object, so 7 becomes [7] while 7a stays quoted.
TEST(CopyForms, PathsOfDataDigitsAndQuotes) {
    struct Case {
        const char* document;
        QStringList keys;
        const char* pathValue;
    };
    // The path form writes an empty list as the quoted text '[]' and an empty object as plain {}.
    // The text nullable shows that null becomes None only as a value, not as letters inside a
    // string. Keys are escaped like values.
    const Case cases[] = {
        {"[10, 20]", {"data", "1"}, "json_data[1] = 20"},
        {R"({"data": {"x": 1}})", {"data", "x"}, "json_data['x'] = 1"},
        {R"({"data": 3})", {"data"}, "json_data = 3"},
        {R"({"o": {"7": "s"}})", {"o", "7"}, "json_data['o'][7] = 's'"},
        {R"({"o": {"7a": 1}})", {"o", "7a"}, "json_data['o']['7a'] = 1"},
        {R"({"x": []})", {"x"}, "json_data['x'] = '[]'"},
        {R"({"x": {}})", {"x"}, "json_data['x'] = {}"},
        {R"({"x": [[]]})", {"x", "0"}, "json_data['x'][0] = '[]'"},
        {R"({"x": [[1, true]]})", {"x", "0"}, "json_data['x'][0] = [\n  1,\n  True\n]"},
        {R"({"x": ["nullable", "True"]})", {"x"},
         "json_data['x'] = [\n  \"nullable\",\n  \"True\"\n]"},
        {R"({"it's": "Bob's"})", {"it's"}, R"(json_data['it\'s'] = 'Bob\'s')"},
        {R"({"p": "C:\\data\\run1"})", {"p"}, R"(json_data['p'] = 'C:\\data\\run1')"},
        {R"({"p": "ends\\"})", {"p"}, R"(json_data['p'] = 'ends\\')"},
        {R"({"a\\b": "x\ny\t\u0001"})", {"a\\b"}, R"(json_data['a\\b'] = 'x\ny\t\x01')"},
        {R"({"f": -0.25, "i": 5})", {"f"}, "json_data['f'] = -0.25"},
        {R"({"b": false})", {"b"}, "json_data['b'] = False"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        DataExplorerStore store;
        store.buildNodes(Json::parse(c.document));
        const auto* node = nodeAt(store, c.keys);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(copyPathValueText(*node), QString::fromUtf8(c.pathValue));
    }
}

TEST(CopyForms, CopyValueOfEmptyContainersAndTexts) {
    DataExplorerStore store;
    store.buildNodes(Json::parse(R"({"x": [], "o": {}, "t": "it's", "n": null, "l": [[]]})"));
    EXPECT_EQ(copyValueText(*nodeAt(store, {"x"})), "[]");
    EXPECT_EQ(copyValueText(*nodeAt(store, {"o"})), "{}");
    EXPECT_EQ(copyValueText(*nodeAt(store, {"t"})), "it's");
    EXPECT_EQ(copyValueText(*nodeAt(store, {"n"})), "null");
    EXPECT_EQ(copyValueText(*nodeAt(store, {"l", "0"})), "[]");
}

TEST(CopyForms, PythonLiteralsOfAwkwardTextsReadBackThroughPython) {
    // Each literal, evaluated by Python, gives back the original text.
    const QString texts[] = {"C:\\Users\\me\\run.h5", "trailing\\", "O'Brien", "\\'", "line\nbreak"};
    for (const QString& text : texts) {
        const QString literal = pythonStringLiteral(text);
        QString decoded;
        ASSERT_TRUE(literal.startsWith('\'') && literal.endsWith('\''));
        // Undoes the escapes these texts need, as Python would: \n turns into a line break, and
        // any other escaped character stands for itself, which covers the backslash and the quote.
        for (qsizetype i = 1; i + 1 < literal.size(); ++i) {
            QChar c = literal[i];
            if (c == '\\') {
                // The escaped character must lie before the closing quote. A literal 'trailing\'
                // has its backslash at size - 2, so i + 2 equals the size and the check fails;
                // with the backslash doubled it passes.
                ASSERT_LT(i + 2, literal.size()) << literal.toStdString();
                const QChar next = literal[++i];
                decoded += next == 'n' ? QChar('\n') : next;
            } else {
                ASSERT_NE(c, '\'') << "unescaped quote in " << literal.toStdString();
                decoded += c;
            }
        }
        EXPECT_EQ(decoded, text);
    }
}

// A word is replaced only after a colon and exactly one blank, so no blank, two blanks and the
// list element -Infinity stay as they were. The scan must also track strings: an escaped quote
// does not end one, but the quote after an escaped backslash does, which is why the NaN following
// "\\" is replaced.
TEST(Preprocess, ReplacesSpecialNumbersOnlyAfterColonAndBlankOutsideStrings) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {R"({"a": NaN, "b": -Infinity, "c": Infinity})",
         R"({"a": "NaN", "b": "-Infinity", "c": "Infinity"})"},
        {R"({"a": NaN, "b": [1, -Infinity]})", R"({"a": "NaN", "b": [1, -Infinity]})"},
        {R"({"a":NaN})", R"({"a":NaN})"},
        {R"({"a":  NaN})", R"({"a":  NaN})"},
        {R"({"s": "x: NaN", "t": "a\": Infinity"})", R"({"s": "x: NaN", "t": "a\": Infinity"})"},
        {R"({"s": "\\", "n": NaN})", R"({"s": "\\", "n": "NaN"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preprocessJsonString(std::string_view(c.input)), c.output) << c.input;
}

TEST(Preprocess, DecodesFilesAsTheViewerReceivesThem) {
    QString error;
    EXPECT_FALSE(decodeJsonFileText(R"({"a": NaN, "b": [1, -Infinity]})", &error));
    EXPECT_FALSE(error.isEmpty());

    const auto decoded = decodeJsonFileText(R"({"a": NaN, "b": -Infinity})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ((*decoded)["a"], "NaN");
    EXPECT_EQ((*decoded)["b"], "-Infinity");

    // A string holding the special text is no longer broken by the replacement.
    const auto withText = decodeJsonFileText(R"({"note": "ratio: NaN", "v": 1})");
    ASSERT_TRUE(withText);
    EXPECT_EQ((*withText)["note"], "ratio: NaN");
}

TEST(SpecialValues, RealsThatAreNotFiniteBecomeTexts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Json value = {{"a", nan}, {"b", Json::array({1.5, -inf, Json::array({inf})})}, {"c", 2}};
    Json copy = ensureStringKeys(value);
    // Works in place and reaches the member a, the list b and the list inside it. The dump would
    // write a number that is not finite as null, so the comparison shows any that was missed.
    replaceSpecialValues(copy);
    EXPECT_EQ(copy.dump(), R"({"a":"NaN","b":[1.5,"-Infinity",["Infinity"]],"c":2})");
    EXPECT_EQ(copy.begin().key(), "a");

    // A number that is the whole document, not a member or element, keeps its type.
    Json scalar = nan;
    replaceSpecialValues(scalar);
    EXPECT_TRUE(scalar.is_number_float());
}

// The path decides, not the scheme: a bare host has an empty path and is no link, /data/run1 has
// no scheme and is one, and a mail address has a path that does not start with a slash.
TEST(Links, ValuesWhosePathBeginsWithASlash) {
    struct Case {
        Json value;
        bool link;
    };
    const Case cases[] = {
        {"https://example.org/run/1", true}, {"/data/run1", true},
        {"https://example.org", false},      {"run1", false},
        {42, false},                         {"mailto:a@b.org", false},
        {"file:///etc/passwd", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(valueIsUrl(c.value), c.link) << c.value.dump();
    // Launching is the stricter question: it wants a web scheme, in whatever letter case, so a
    // file link passes valueIsUrl and is still not launched.
    EXPECT_TRUE(isLaunchableLink("https://example.org/run/1"));
    EXPECT_TRUE(isLaunchableLink("HTTP://example.org/x"));
    EXPECT_FALSE(isLaunchableLink("/data/run1"));
    EXPECT_FALSE(isLaunchableLink("file:///etc/passwd"));
    EXPECT_FALSE(isLaunchableLink("vardelo:/datasets/1"));
}

// The name holds letters of two bytes each in UTF-8 and a colon, blank and NaN inside a string, so
// both routes must find the same places to replace.
TEST(Preprocess, BytesAndTextDecodeAlike) {
    const QString text = QString::fromUtf8(R"({"name": "Größe: NaN", "v": NaN, "w": [1.5]})");
    const auto fromText = decodeJsonFileText(text);
    const auto fromBytes = decodeJsonFileBytes(text.toUtf8());
    ASSERT_TRUE(fromText && fromBytes);
    EXPECT_EQ(*fromText, *fromBytes);
    EXPECT_EQ((*fromBytes)["name"], "Größe: NaN");
    EXPECT_EQ((*fromBytes)["v"], "NaN");
    QString error;
    EXPECT_FALSE(decodeJsonFileBytes("{\"a\": ", &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// Six bytes a level fit the longer pair of brackets, five to open an object with its key and one
// to close it. Depth 2 with square brackets gives [[1]].
QByteArray nested(const char* open, const char* close, int depth) {
    QByteArray out;
    out.reserve(depth * 6);
    for (int i = 0; i < depth; ++i)
        out += open;
    out += "1";
    for (int i = 0; i < depth; ++i)
        out += close;
    return out;
}

}  // namespace

// At 100,000 levels a function that calls itself once per level could run out of stack, so each
// step here has to work with loops. The two documents end up differently in the store: nested
// objects become one node per level, while a list directly inside a list becomes a single leaf.
TEST(DeepDocuments, OpenShowCopyAndSearchWithoutRecursion) {
    constexpr int kDepth = 100000;
    struct Case {
        const char* name;
        QByteArray text;
    };
    const std::vector<Case> cases = {
        {"arrays", nested("[", "]", kDepth)},
        {"objects", nested("{\"a\":", "}", kDepth)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        std::optional<Json> decoded = decodeJsonFileBytes(c.text, &error);
        ASSERT_TRUE(decoded.has_value()) << error.toStdString();
        DataExplorerStore store;
        store.buildNodes(std::move(*decoded));
        ASSERT_FALSE(store.allNodes().empty());
        const NodeViewModelState* top = store.allNodes().front();
        const NodeViewModelState* bottom = store.allNodes().back();

        // The text form is whole; copying the whole chain is refused (its indented text
        // would grow with the square of the depth), a shallow part still copies.
        EXPECT_EQ(copyRefusal(*top), kCopyTooDeep);
        if (c.name == std::string("arrays")) {
            // [[[…]]] below "data" is one leaf holding the inner list.
            EXPECT_EQ(store.allNodes().size(), 2u);
            // With 99,999 inner levels the text is that many opening brackets, the 1 and as many
            // closing ones: 199,999 characters.
            EXPECT_EQ(bottom->valueText().size(), 2 * (kDepth - 1) + 1);
            EXPECT_EQ(bottom->valueText().count(QLatin1Char('[')), kDepth - 1);
            EXPECT_EQ(copyRefusal(*bottom), kCopyTooDeep);
        } else {
            EXPECT_EQ(store.allNodes().size(), static_cast<size_t>(kDepth));
            EXPECT_EQ(bottom->valueText(), QStringLiteral("1"));
            // The nodes form one chain, so index 99,997 is two levels above the bottom one and its
            // value holds two objects around the 1.
            const NodeViewModelState* near = store.allNodes()[kDepth - 3];
            EXPECT_EQ(copyRefusal(*near), std::nullopt);
            EXPECT_EQ(copyValueText(*near), QStringLiteral("{\n  \"a\": {\n    \"a\": 1\n  }\n}"));
            EXPECT_TRUE(copyPathValueText(*near).endsWith(QStringLiteral(" = {\n  \"a\": {\n    \"a\": 1\n  }\n}")));
            // Nodes 500 levels up copy in full, without recursion.
            const NodeViewModelState* middle = store.allNodes()[kDepth - 500];
            EXPECT_EQ(copyRefusal(*middle), std::nullopt);
            // The nodes from index 99,500 to 99,998 open one brace each, and the one at 99,999
            // holds the 1, which makes 499 and not 500.
            EXPECT_EQ(copyValueText(*middle).count(QLatin1Char('{')), 499);
            // A search for "a" hits every key and shows the whole chain.
            store.search(QStringLiteral("a"));
            // Closing the tree first makes sure that the rows counted below were opened by
            // expandSearchResults.
            store.collapseAll();
            store.expandSearchResults();
            EXPECT_EQ(store.searchResults().size(), static_cast<size_t>(kDepth));
            EXPECT_EQ(store.displayNodes().size(), static_cast<size_t>(kDepth));
            EXPECT_EQ(store.displayNodes().back(), bottom);
        }
        // Without the bound the copy functions still do not recurse.
        Json deep = top->nodeToJson();
        EXPECT_TRUE(deep.is_structured());
    }
}

// The digits of the source are kept where a double would change them: big is 2^64 + 1 and would
// round to 2^64, negative lies one below the smallest signed 64-bit integer, and 1e-400 would
// become zero. Elsewhere the double's own form is shown, so 1.50 becomes 1.5 and 1E21 becomes
// 1e+21.
TEST(Numbers, TheDoubleOrTheSourceTextWhereTheDoubleDoesNotHoldIt) {
    const QByteArray text = R"({"big": 18446744073709551617, "tiny": 1e-400,
        "negative": -9223372036854775809, "tenth": 0.1, "padded": 1.50, "gain": 2.5, "e": 1E21,
        "list": [18446744073709551617, 0.5]})";
    QString error;
    std::optional<Json> decoded = decodeJsonFileBytes(text, &error);
    ASSERT_TRUE(decoded.has_value()) << error.toStdString();
    DataExplorerStore store;
    store.buildNodes(std::move(*decoded));
    struct Case {
        const char* key;
        const char* shown;
        const char* python;
    };
    const std::vector<Case> cases = {
        {"big", "18446744073709551617", "18446744073709551617"},
        {"tiny", "1e-400", "1e-400"},
        {"negative", "-9223372036854775809", "-9223372036854775809"},
        {"tenth", "0.1", "0.1"},
        {"padded", "1.5", "1.5"},
        {"gain", "2.5", "2.5"},
        {"e", "1e+21", "1e+21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const NodeViewModelState* node = nodeAt(store, {QString::fromLatin1(c.key)});
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->valueText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(copyValueText(*node), QString::fromLatin1(c.shown));
        EXPECT_EQ(copyPathValueText(*node),
                  QStringLiteral("json_data['%1'] = %2").arg(QString::fromLatin1(c.key), QString::fromLatin1(c.python)));
    }
    const NodeViewModelState* list = nodeAt(store, {QStringLiteral("list")});
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(copyValueText(*list), QStringLiteral("[\n  18446744073709551617,\n  0.5\n]"));
    const NodeViewModelState* root = nodeAt(store, {QStringLiteral("big")});
    // The search sees the written digits too.
    store.search(QStringLiteral("551617"));
    // The two hits are the value of big and the first element of list; the list node itself adds
    // no third.
    ASSERT_EQ(store.searchResults().size(), 2u);
    EXPECT_EQ(store.searchResults()[0].node, root);
}

TEST(LongValues, RowsShowTheHeadWithAnEllipsisAndCopiesStayWhole) {
    const std::string longText(200000, 'x');
    EXPECT_EQ(shownValueText(Json(longText), 5000), QString(5000, QLatin1Char('x')) + QChar(0x2026));
    EXPECT_EQ(shownValueText(Json("short"), 5000), QStringLiteral("short"));
    Json list = Json::array();
    for (int i = 0; i < 10000; ++i)
        list.push_back(i);
    const QString shownList = shownValueText(list, 100);
    EXPECT_EQ(shownList.size(), 101);
    EXPECT_TRUE(shownList.startsWith(QStringLiteral("[0, 1, 2, ")));
    // A character outside the first plane is not split.
    const QString emoji = shownValueText(Json(std::string(3, 'a') + "\xF0\x9F\x98\x80"), 4);
    EXPECT_EQ(emoji, QStringLiteral("aaa") + QChar(0x2026));

    DataExplorerStore store;
    store.buildNodes(Json{{"text", longText}});
    const NodeViewModelState* node = nodeAt(store, {QStringLiteral("text")});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(copyValueText(*node).size(), 200000);
    // A leading slash is not enough: this text of 200,001 characters is not taken as a link, while
    // the short path below is.
    EXPECT_FALSE(valueIsUrl(Json("/" + longText)));
    EXPECT_TRUE(valueIsUrl(Json("/data/run1")));
}
