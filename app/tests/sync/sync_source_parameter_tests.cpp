// The connector parameter form's rules and the detail panel's configuration text, without
// an agent: fields by kind, checks, prefill, conversion into "config_data".
#include <gtest/gtest.h>

#include "screens/sync/sync_source/parameter_form.h"
#include "sync_client/serializers.hpp"

namespace {

using namespace vardelo::sync_source;
using sync_client::ConnectorParameterInfo;

// Builds the parameter by decoding JSON with the client's own serializers, so the tests work on a
// ConnectorParameterInfo that came through decoding rather than one filled in by hand.
ConnectorParameterInfo param(const char* name, const char* type, bool required = false, const char* description = nullptr) {
    Json j = {{"name", name}, {"type", type}, {"is_required", required}};
    // The key is left out for a null pointer, so the decoded parameter has no description and the
    // default helper text of its type can show.
    if (description) j["description"] = description;
    return sync_client::customSerializers().decodeAs<ConnectorParameterInfo>(j);
}

// Turns a JSON object into the map type that getInitialValue reads. Values stay Json, so a stored
// null, number or nested object reaches the prefill with its kind intact.
wire::MapOf<sync_client::Json> stored(const Json& object) {
    std::vector<std::pair<std::string, Json>> entries;
    for (auto it = object.begin(); it != object.end(); ++it) entries.emplace_back(it.key(), it.value());
    return wire::MapOf<sync_client::Json>(entries);
}

TEST(ParameterForm, FieldsByKindWithTheirHelperTexts) {
    struct Case {
        const char* type;
        FieldControl control;
        const char* helper;
        const char* icon;
        // Compared as a QVariant, so the kind counts as well as the content: a bool for the
        // checkbox, an empty string for line fields, and the text of an empty container for the
        // multiline ones.
        QVariant initial;
    };
    const Case cases[] = {
        {"boolean", FieldControl::checkbox, "", "", false},
        {"integer", FieldControl::line, "", "", QString()},
        {"float", FieldControl::line, "", "", QString()},
        {"string", FieldControl::line, "", "", QString()},
        {"path", FieldControl::line, "Enter a valid path", "folder_open", QString()},
        {"dir_path", FieldControl::line, "Enter a valid path", "folder", QString()},
        {"file_path", FieldControl::line, "Enter a valid path", "insert_drive_file", QString()},
        {"list", FieldControl::multiline, "Enter a JSON array, e.g., [\"item1\", \"item2\"]", "", QString("[]")},
        {"dict", FieldControl::multiline, "Enter a JSON object, e.g., {\"key\": \"value\"}", "", QString("{}")},
    };
    // The type name is streamed into the expectations because the cases share one loop and a
    // failure would otherwise not tell which row broke.
    for (const auto& c : cases) {
        const auto p = param("p", c.type);
        const ParameterField f = parameterField(p);
        EXPECT_EQ(f.control, c.control) << c.type;
        EXPECT_EQ(f.helper, QString(c.helper)) << c.type;
        EXPECT_EQ(f.icon, QString(c.icon)) << c.type;
        EXPECT_EQ(f.label, "p");
        EXPECT_EQ(createInitialValue(p.type()), c.initial) << c.type;
        // A description replaces every default helper.
        EXPECT_EQ(parameterField(param("p", c.type, false, "Told")).helper, "Told") << c.type;
    }
}

// The required check comes before the type check: a blank required integer reports that it cannot
// be empty, not that it needs an integer. Without the required flag, a blank integer or float
// still fails its numeric check, while a blank list or string passes.
TEST(ParameterForm, ChecksGiveTheFirstFailingMessage) {
    struct Case {
        const char* type;
        bool required;
        QVariant value;
        const char* want;  // nullptr: passes
    };
    // Whitespace counts as empty for a required field, but "[]" does not, since it is text that
    // parses. For list and dict, text that parses to the wrong kind and text that does not parse
    // have separate messages: "{\"a\": 1}" under list against "[1, 2".
    const Case cases[] = {
        {"integer", false, QString(), "This field requires a valid integer."},
        {"integer", true, QString(), "This field cannot be empty."},
        {"integer", true, QString("  "), "This field cannot be empty."},
        {"integer", false, QString("12"), nullptr},
        {"integer", false, QString("0x1F"), nullptr},
        {"integer", false, QString("1.5"), "This field requires a valid integer."},
        {"float", false, QString("abc"), "Value must be numeric."},
        {"float", false, QString(""), "Value must be numeric."},
        {"float", false, QString("2"), nullptr},
        {"float", false, QString("0x1F"), nullptr},
        {"list", false, QString("{\"a\": 1}"), "Must be a valid JSON array"},
        {"list", false, QString("[1, 2"), "Invalid JSON array format"},
        {"list", true, QString("[]"), nullptr},
        {"list", false, QString(""), nullptr},
        {"list", false, QString("null"), "Must be a valid JSON array"},
        {"dict", false, QString("[1]"), "Must be a valid JSON object"},
        {"dict", false, QString("{"), "Invalid JSON object format"},
        {"dict", true, QString(""), "This field cannot be empty."},
        {"string", true, QString(" "), "This field cannot be empty."},
        {"string", false, QString(""), nullptr},
        {"boolean", true, false, nullptr},
        {"boolean", true, true, nullptr},
    };
    // Types repeat across the rows, so the index, not the type, identifies the failing one.
    int i = 0;
    for (const auto& c : cases) {
        const auto message = validateParameter(parameterField(param("p", c.type, c.required)), c.value);
        // An empty optional means the value passed. The text streamed after EXPECT_FALSE is
        // evaluated only on failure, so message is dereferenced only when it holds something.
        if (c.want)
            EXPECT_EQ(message.value_or("<passes>"), QString(c.want)) << "case " << i;
        else
            EXPECT_FALSE(message) << "case " << i << ": " << message->toStdString();
        ++i;
    }
}

TEST(ParameterForm, ConversionKeepsParameterOrderAndKinds) {
    const std::vector<ConnectorParameterInfo> params{
        param("depth", "integer"),   param("ratio", "float"),   param("whole", "float"), param("hex", "float"),
        param("flag", "boolean"),    param("texty", "boolean"), param("tags", "list"),   param("opts", "dict"),
        param("label", "string"),    param("where", "dir_path"), param("emptied", "list"), param("absent", "string"),
        param("hexint", "integer"),
    };
    // QVariantMap sorts by key, so the order expected below can only come from params. "absent"
    // has no value and "emptied" is a blank list, and both are left out of the result, whereas the
    // blank string "label" is kept. Spaces are trimmed from the float " 2.5 " but stay in the path
    // " /data ".
    QVariantMap values{{"depth", "12"},        {"ratio", " 2.5 "},       {"whole", "2"},     {"hex", "0x1F"},
                       {"flag", false},        {"texty", "true"},       {"tags", "[]"},     {"opts", "{\"k\": [1]}"},
                       {"label", ""},          {"where", " /data "},    {"emptied", ""},    {"hexint", "-0x10"}};
    const auto config = convertParameters(params, values);
    // Json keeps insertion order, so the dumped text shows the order of config. It also tells 2.0
    // from 2: "whole" must remain a float, "hex" gives 1*16+15 = 31.0, and "hexint" gives -16.
    Json out = Json::object();
    for (const auto& [k, v] : config) out[k] = v;
    EXPECT_EQ(out.dump(),
              R"({"depth":12,"ratio":2.5,"whole":2.0,"hex":31.0,"flag":false,"texty":true,"tags":[],"opts":{"k":[1]},)"
              R"("label":"","where":" /data ","hexint":-16})");
}

TEST(ParameterForm, ConversionFailuresNameTheParameter) {
    try {
        convertParameters({param("items", "list")}, {{"items", "[1,"}});
        FAIL() << "no failure";
    } catch (const ConversionError& e) {
        // rfind with position 0 is a prefix test. Only the start is fixed because the detail after
        // it varies with the parse failure.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid list format for items: ", 0), 0u) << e.what();
    }
    try {
        // Thirty digits do not fit in 64 bits, so a well-formed number that overflows must be
        // reported and not wrapped or cut off.
        convertParameters({param("n", "integer")}, {{"n", "123456789012345678901234567890"}});
        FAIL() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid integer for n: 123456789012345678901234567890");
    }
}

TEST(ParameterForm, PrefillFromTheStoredConfiguration) {
    const auto config = stored(Json::parse(
        R"({"tags": ["a", "b"], "none": null, "flag": "true", "flag2": true, "flag3": 1, "depth": 2, "ratio": 2.5,
            "where": "/data", "nulltext": null, "opts": {"k": "v"}})"));
    struct Case {
        const char* name;
        const char* type;
        QVariant want;
    };
    // Containers come back as compact JSON text. A boolean is on for true or the text "true", but
    // not for the number 1. A stored null becomes the text "null" under list and an empty string
    // under string. A missing name falls back to the initial value of its type.
    const Case cases[] = {
        {"tags", "list", QString("[\"a\",\"b\"]")}, {"none", "list", QString("null")},
        {"flag", "boolean", true},                  {"flag2", "boolean", true},
        {"flag3", "boolean", false},                {"depth", "integer", QString("2")},
        {"ratio", "float", QString("2.5")},         {"where", "path", QString("/data")},
        {"nulltext", "string", QString()},          {"opts", "dict", QString("{\"k\":\"v\"}")},
        {"missing", "dict", QString("{}")},         {"missing", "list", QString("[]")},
        {"missing", "boolean", false},              {"missing", "integer", QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(getInitialValue(param(c.name, c.type), config), c.want) << c.name << " " << c.type;
    // The stored null under a list is rejected by the array check.
    EXPECT_EQ(validateParameter(parameterField(param("none", "list")), getInitialValue(param("none", "list"), config)).value_or(""),
              "Must be a valid JSON array");
}

// Quotes are added for an empty string, for one holding a colon, hash or newline, and for the
// exact words true, false and null, which would otherwise look like the JSON literals. The match
// is case-sensitive, so "True" stays bare. Inner quotes and newlines are not escaped.
TEST(ConfigurationText, ScalarsAreQuotedOnlyWhenTheyWouldReadOtherwise) {
    const struct {
        Json value;
        const char* want;
    } cases[] = {
        {"", "\"\""},          {"a:b", "\"a:b\""},    {"a#b", "\"a#b\""}, {"two\nlines", "\"two\nlines\""},
        {"true", "\"true\""},  {"false", "\"false\""}, {"null", "\"null\""}, {"plain text", "plain text"},
        {"True", "True"},      {2, "2"},              {2.5, "2.5"},       {nullptr, "null"},
        {true, "true"},        {false, "false"},      {"say \"hi\"", "say \"hi\""},
    };
    for (const auto& c : cases) EXPECT_EQ(yamlScalar(c.value), QString::fromUtf8(c.want)) << c.value.dump();
}

TEST(ConfigurationText, NestedValuesLineByLine) {
    const Json config = Json::parse(R"({
        "path": "/data", "depth": 2, "empty": "", "on": true, "nothing": null,
        "patterns": ["*.h5", "*:nc"],
        "targets": [{"name": "a", "opts": {"x": 1}}, [1, 2]],
        "nested": {"inner": {"deep": "v"}, "none": {}},
        "blank": []
    })");
    // Each level indents by two spaces. A container inside a list puts "-" on its own line with
    // its content one level deeper. Empty containers print only their key, unlike the empty
    // string, which prints as quotes. Keys keep the order of the input.
    const QString want =
        "path: /data\n"
        "depth: 2\n"
        "empty: \"\"\n"
        "on: true\n"
        "nothing: null\n"
        "patterns:\n"
        "  - *.h5\n"
        "  - \"*:nc\"\n"
        "targets:\n"
        "  -\n"
        "    name: a\n"
        "    opts:\n"
        "      x: 1\n"
        "  -\n"
        "    - 1\n"
        "    - 2\n"
        "nested:\n"
        "  inner:\n"
        "    deep: v\n"
        "  none:\n"
        "blank:\n";
    EXPECT_EQ(formatYaml(config), want);
    EXPECT_EQ(formatYaml(Json::object()), "");
    // A deeply nested value comes out whole: one "-" line a level.
    Json deep = Json::array();
    // Starting from one empty array, each round wraps it in another, giving 3000 arrays with one
    // item each around the empty innermost one.
    for (int i = 0; i < 3000; ++i) {
        Json outer = Json::array();
        // Moving in and back out keeps each round cheap; a copy would duplicate the whole nesting
        // built so far.
        outer.push_back(std::move(deep));
        deep = std::move(outer);
    }
    Json wrapper = Json::object();
    wrapper["d"] = std::move(deep);
    // One line for "d:" plus one "-" line for each of the 3000 wrapping arrays makes 3001; the
    // empty innermost array adds none.
    EXPECT_EQ(formatYaml(wrapper).count('\n'), 3001);
}

}  // namespace
