// Query, path, address and date encoding, and the future type, without a server.
#include "rest/rest.h"
#include "rest/trusted_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <type_traits>
#include <unordered_set>

using nlohmann::ordered_json;
using rest::QueryValue;

// A null string keeps its key with an empty value, a list repeats its key once per entry, and an
// empty list writes no key at all.
TEST(QueryParameters, ScalarsListsAndEmptyValues) {
  rest::QueryParameters q;
  q.set("name", QString());
  q.setList("include", {QString("schemas"), QString("users")});
  q.set("offset", qint64(40));
  q.set("public", false);
  q.set("ratio", 0.25);
  EXPECT_EQ(q.encoded(), "name=&include=schemas&include=users&offset=40&public=false&ratio=0.25");

  rest::QueryParameters one;
  one.setList("include", {QString("schemas")});
  EXPECT_EQ(one.encoded(), "include=schemas");

  rest::QueryParameters none;
  none.setList("include", {});
  EXPECT_EQ(none.encoded(), "");
}

// Setting "a" again replaces 1 by 3 in the first place instead of appending a second "a" after
// "b".
TEST(QueryParameters, SetKeepsThePlaceOfAnExistingKey) {
  rest::QueryParameters q;
  q.set("a", qint64(1));
  q.set("b", qint64(2));
  q.set("a", qint64(3));
  EXPECT_EQ(q.encoded(), "a=3&b=2");
  q.remove("a");
  EXPECT_EQ(q.encoded(), "b=2");
}

// Separators are escaped in keys as well as values, so neither can start a new parameter. A space
// becomes %20 and a real plus %2B, which keeps the two apart, and é becomes its two UTF-8 bytes,
// C3 and A9.
TEST(QueryParameters, FreeTextCannotChangeTheQuery) {
  rest::QueryParameters q;
  q.set("search", QString::fromUtf8("a b&c=d/é+#?"));
  q.set("k&=", QString("v"));
  EXPECT_EQ(q.encoded(), "search=a%20b%26c%3Dd%2F%C3%A9%2B%23%3F&k%26%3D=v");
}

// std::get throws if the variant holds another alternative, so each line checks the type as well
// as the value; the int 7 must arrive as qint64.
TEST(QueryEncoders, ScalarsPassUnchanged) {
  EXPECT_EQ(std::get<QString>(rest::encodeQueryParameter(QString("x"))), "x");
  EXPECT_EQ(std::get<qint64>(rest::encodeQueryParameter(7)), 7);
  EXPECT_EQ(std::get<bool>(rest::encodeQueryParameter(true)), true);
  EXPECT_EQ(std::get<double>(rest::encodeQueryParameter(1.5)), 1.5);
}

// The caller's encoder turns a value into JSON, and the JSON scalar then becomes a query value:
// usergroups gives the text "usergroups", and 12 gives a qint64. A list is encoded entry by entry
// in its order.
TEST(QueryEncoders, OtherValuesGoThroughTheirCodec) {
  enum class Include { schemas, usergroups };
  auto encode = [](Include i) { return ordered_json(i == Include::schemas ? "schemas" : "usergroups"); };
  EXPECT_EQ(std::get<QString>(rest::encodeQueryParameter(Include::usergroups, encode)), "usergroups");
  EXPECT_EQ(std::get<QString>(rest::encodeQueryParameterJson(ordered_json())), "");  // the encoding gave nothing
  EXPECT_EQ(std::get<qint64>(rest::encodeQueryParameterJson(ordered_json(12))), 12);

  const auto list = rest::encodeCollectionQueryParameter(std::vector<Include>{Include::schemas, Include::usergroups}, encode);
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(std::get<QString>(list[0]), "schemas");
  EXPECT_EQ(std::get<QString>(list[1]), "usergroups");
}

// A single text must not pass as a list of one; the caller gets an invalid_argument with a fixed
// message.
TEST(QueryEncoders, CollectionEncoderRefusesAValueThatIsNotAList) {
  const auto list = rest::encodeCollectionQueryParameter(ordered_json::array({"schemas", "users"}));
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(std::get<QString>(list[1]), "users");
  try {
    rest::encodeCollectionQueryParameter(ordered_json("schemas"));
    // Reached only if nothing was thrown; FAIL ends the test here.
    FAIL() << "a text was taken as a list";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid value passed to encodeCollectionQueryParameter");
  }
}

// A slash, question mark or hash inside a value would otherwise end the segment. "." and ".." are
// escaped although dots are plain characters, because URL handling drops or climbs on such
// segments; "..." has no such meaning and stays.
TEST(PathEncoding, EveryValueStaysOneSegment) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"abc-DEF_1.2~", "abc-DEF_1.2~"},
      {"a/b", "a%2Fb"},
      {"a b", "a%20b"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {QString::fromUtf8("ü"), "%C3%BC"},
      {"a?b#c&d", "a%3Fb%23c%26d"},
      {"50%", "50%25"},
      {"{x}", "%7Bx%7D"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(rest::encodePathSegment(value), expected) << value.toStdString();
}

// A slash in a value is escaped, so "a/b" still fills the single place of {sub}.
TEST(PathEncoding, TemplatesAreFilledAndEmptyValuesRefused) {
  EXPECT_EQ(rest::expandPathTemplate("/api/v3/users/{sub}/scopes", {{"sub", QString("a/b")}}), "/api/v3/users/a%2Fb/scopes");
  EXPECT_EQ(rest::expandPathTemplate("/api/v1/sync/items/{id}", {{"id", qint64(42)}}), "/api/v1/sync/items/42");
  EXPECT_EQ(rest::expandPathTemplate("/api/v3/me", {}), "/api/v3/me");
  // A placeholder without a value is refused, so no literal "{sub}" is sent.
  EXPECT_THROW(rest::expandPathTemplate("/api/v3/users/{sub}", {}), std::invalid_argument);
  // An empty value would leave "/api/v3/scopes//members/usergroups", which names another path.
  EXPECT_THROW(rest::expandPathTemplate("/api/v3/scopes/{scope_uid}/members/usergroups", {{"scope_uid", QString()}}),
               std::invalid_argument);
  // The template refuses ".." outright, although encodePathSegment would give "%2E%2E": URL
  // software may read that as dots again and climb out of the path.
  EXPECT_THROW(rest::expandPathTemplate("/api/v3/users/{sub}/scopes", {{"sub", QString("..")}}), std::invalid_argument);
  EXPECT_EQ(rest::expandPathTemplate("/api/v3/users/{sub}", {{"sub", QString("...")}}), "/api/v3/users/...");
}

// The slash ending the base and the one starting the path become one. A prefix in the base is
// kept, unlike in standard reference resolution, where a path starting with a slash would replace
// it.
TEST(UrlJoining, BaseAndPathMeetWithOneSlash) {
  EXPECT_EQ(rest::joinUrl("http://127.0.0.1:10410/", "/api/v1/sync/agent/start"),
            "http://127.0.0.1:10410/api/v1/sync/agent/start");
  EXPECT_EQ(rest::joinUrl("http://host:10410/prefix/", "/api/v1/sync/items"), "http://host:10410/prefix/api/v1/sync/items");
  EXPECT_EQ(rest::joinUrl("https://kaplet.example", "/api/v3/me"), "https://kaplet.example/api/v3/me");
  // A full address in the path ignores the base address.
  EXPECT_EQ(rest::joinUrl("https://kaplet.example", "http://127.0.0.1:9000/bucket/key?sig=1"),
            "http://127.0.0.1:9000/bucket/key?sig=1");
  // Of any scheme, in the form it came.
  for (const char* address : {"file:///etc/passwd", "s3://bucket/key?X-Amz-Signature=s", "HTTPS://h/x//y", "mailto:a@b.org"})
    EXPECT_EQ(rest::joinUrl("https://kaplet.example", address), address);
  rest::RequestOptions file;
  file.path = "file:///etc/passwd";
  EXPECT_EQ(file.urlText(), "file:///etc/passwd");
  EXPECT_EQ(file.url().toString(), "file:///etc/passwd");

  rest::RequestOptions r;
  r.baseUrl = "http://127.0.0.1:1/";
  r.path = "/api/v2/datasets/search/";
  // The path's own trailing slash is kept, and an empty query adds no question mark.
  EXPECT_EQ(r.urlText(), "http://127.0.0.1:1/api/v2/datasets/search/");
  r.query.set("offset", qint64(40));
  r.query.set("limit", qint64(20));
  EXPECT_EQ(r.urlText(), "http://127.0.0.1:1/api/v2/datasets/search/?offset=40&limit=20");
}

// Setting "accept" changes the value of the existing entry but leaves its spelling "Accept" and
// its place. add keeps the earlier entry, so both X-Multi values remain, in order.
TEST(Headers, NamesIgnoreCaseAndKeepOrder) {
  rest::Headers h{{"Accept", "a"}, {"X-ID-Token", "id"}};
  h.set("accept", "b");
  h.add("X-Multi", "1");
  h.add("x-multi", "2");
  EXPECT_EQ(h.value("ACCEPT").value(), "b");
  EXPECT_EQ(h.entries().first().first, "Accept");
  EXPECT_EQ(h.values("X-MULTI"), QStringList({"1", "2"}));
  h.remove("x-id-token");
  EXPECT_FALSE(h.contains("X-ID-Token"));
}

// A time with a zone gives its day in UTC: 23:30 at -02:00 is 01:30 UTC on the 8th, and 00:30 at
// +02:00 is 22:30 UTC on the 7th.
TEST(DateCodec, DecodesDatesAndDateTimesToTheirDay) {
  struct Case {
    const char* text;
    rest::Date expected;
  };
  const Case cases[] = {
      {"2024-03-07", rest::Date(2024, 3, 7)},
      {"2024-03-07T10:00:00Z", rest::Date(2024, 3, 7)},
      {"2024-03-07T23:30:00-02:00", rest::Date(2024, 3, 8)},
      {"2024-03-08T00:30:00+02:00", rest::Date(2024, 3, 7)},
      {"2024-03-07T23:30:00.123456", rest::Date(2024, 3, 7)},  // no zone: as written
      {"2024-03-07 10:00:00", rest::Date(2024, 3, 7)},
  };
  for (const auto& c : cases) EXPECT_EQ(rest::DateSerializer::decode(ordered_json(c.text)), c.expected) << c.text;
}

// The whole text must hold, not only its date part: hour 25 is refused although 2024-03-07 is a
// real day. Dates off the calendar, such as 30 February, are not rolled over into the next month,
// and a JSON number is refused even if its digits read like a date.
TEST(DateCodec, RefusesWhatIsNoDate) {
  for (const char* text : {"", "yesterday", "2024-13-01", "2024-02-30", "2024-03-07T25:00:00Z", "07.03.2024"})
    EXPECT_THROW(rest::DateSerializer::decode(ordered_json(text)), std::invalid_argument) << text;
  EXPECT_THROW(rest::DateSerializer::decode(ordered_json(20240307)), std::invalid_argument);
}

TEST(DateCodec, EncodesYearUnpaddedAndMonthDayWithTwoDigits) {
  EXPECT_EQ(rest::DateSerializer::encode(rest::Date(999, 1, 2)), ordered_json("999-01-02"));
  EXPECT_EQ(rest::Date(2024, 3, 7).toString(), "2024-03-07");
  EXPECT_STREQ(rest::DateSerializer::wireName, "Date");
}

TEST(DateValue, EqualityHashOrderAndLocalMidnight) {
  const rest::Date a(2024, 1, 1), b(2024, 1, 1), earlier(2023, 12, 31);
  EXPECT_EQ(a, b);
  // Equal dates must hash alike, or the set below could keep both a and b and have three entries
  // instead of two.
  EXPECT_EQ(std::hash<rest::Date>{}(a), std::hash<rest::Date>{}(b));
  EXPECT_EQ(std::unordered_set<rest::Date>({a, b, earlier}).size(), 2u);
  EXPECT_LT(earlier, a);
  EXPECT_GT(a, earlier);

  const QDateTime midnight = rest::localMidnight(rest::Date(2024, 3, 7));
  EXPECT_EQ(midnight.timeSpec(), Qt::LocalTime);
  EXPECT_EQ(midnight.date(), QDate(2024, 3, 7));
  EXPECT_EQ(midnight.time(), QTime(0, 0));
}

// The records' date and the REST frame's are one type with one text form.
TEST(DateValue, RecordsAndTheFrameAgree) {
  // Checked when compiling: if the two names stopped meaning one type, this test would not build.
  static_assert(std::is_same_v<rest::Date, wire::Date>);
  const rest::Date early(999, 1, 2);
  EXPECT_EQ(rest::DateSerializer::encode(early).get<std::string>(), early.toString());
  // encode writes the year 999 with three digits, so decode must accept that short form for the
  // round trip to hold.
  EXPECT_EQ(rest::DateSerializer::decode(ordered_json(early.toString())), early);
  EXPECT_EQ(wire::Date::parse("2024-03-07T23:30:00-02:00"), rest::DateSerializer::decode(ordered_json("2024-03-07T23:30:00-02:00")));
}

// Neither part runs an event loop: callbacks run inside resolve and reject, so the results can be
// checked right after.
TEST(FutureType, ChainsValuesAndErrors) {
  rest::Promise<int> promise;
  auto doubled = promise.future().then([](const int& v) { return v * 2; });
  // A callback that returns a future is flattened: text is a future of QString, not a future of a
  // future. It finishes once the inner one has, here 21 doubled and written as "42".
  auto text = doubled.then([](const int& v) { return rest::Future<QString>::ready(QString::number(v)); });
  EXPECT_FALSE(text.isFinished());
  promise.resolve(21);
  ASSERT_TRUE(text.hasValue());
  EXPECT_EQ(text.value(), "42");

  rest::Promise<int> failing;
  // Starts true and is cleared only by the callback, so it stays true if the rejection passes the
  // callback by.
  bool skipped = true;
  auto after = failing.future().then([&](const int&) { skipped = false; });
  // Attached to the same future as the then above, so both receive the rejection: after carries it
  // on, while this one turns it into the value -1.
  auto recovered = failing.future().catchError([](std::exception_ptr) { return -1; });
  failing.reject(std::runtime_error("boom"));
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(after.hasError());
  EXPECT_EQ(rest::errorText(after.error()), "boom");
  EXPECT_EQ(recovered.value(), -1);
  EXPECT_THROW(after.get(), std::runtime_error);
}

// The delay needs the event loop to finish, so get must run the loop while it waits; a plain block
// would last until the time limit. When time runs out, wait returns false, while get has no value
// to return and throws.
TEST(FutureType, WaitSpinsTheEventLoop) {
  auto later = rest::delay(20).then([](const rest::Unit&) { return 5; });
  EXPECT_EQ(later.get(2000), 5);
  rest::Promise<int> never;
  EXPECT_FALSE(never.future().wait(10));
  EXPECT_THROW(never.future().get(10), rest::FutureTimeout);
}

TEST(TrustedAddress, HttpsOrPlainHttpToThisMachineOnly) {
  struct Case {
    const char* address;
    bool trusted;
  };
  const Case cases[] = {
      {"https://kaplet.example.org/", true},
      {"HTTPS://kaplet.example.org", true},
      {"http://127.0.0.1:8000/", true},
      {"http://127.5.6.7", true},
      {"http://localhost:9/", true},
      {"http://[::1]:8080/", true},
      {"http://kaplet.example.org/", false},
      {"http://10.0.0.5/", false},
      {"http://127.0.0.1.example.org/", false},
      {"ftp://127.0.0.1/", false},
      {"https://user:pw@kaplet.example.org/", false},
      {"https://kaplet.example.org/?next=x", false},
      {"https://", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(rest::isTrustedAddress(QString::fromUtf8(c.address)), c.trusted) << c.address;
  EXPECT_EQ(rest::untrustedAddressText("http://x.org"), "http://x.org: only https, or http to this machine, is accepted");
}
