#pragma once
// Helpers shared by the record tests.
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "kaplet_client/records/records.hpp"
#include "vardelo_testing/error_texts.hpp"

namespace kaplet_test {

inline const wire::Serializers& reg() {
    return kaplet_client::standardSerializers();
}

template <class T>
typename wire::ValueTraits<T>::Cpp decode(const std::string& text) {
    return reg().fromJsonText<T>(text);
}

template <class T>
std::string encode(const typename wire::ValueTraits<T>::Cpp& v) {
    return reg().toJsonText<T>(v);
}

// The JSON text of decoding `text` as T and encoding it again.
template <class T>
std::string roundTrip(const std::string& text) {
    return encode<T>(decode<T>(text));
}

using vardelo_testing::errorOf;
using vardelo_testing::nested;
using vardelo_testing::required;
using vardelo_testing::wrapped;

inline wire::Type kindType(const std::string& name) {
    for (const auto& t : kaplet_client::kindTypes())
        if (t.name() == name) return t;
    throw std::runtime_error("no kind " + name);
}

// "@T" stands for a date-time: 2024-01-02T03:04:05Z as read, with milliseconds as written.
inline std::string expand(std::string s, bool written) {
    const std::string t = written ? "\"2024-01-02T03:04:05.000Z\"" : "\"2024-01-02T03:04:05Z\"";
    for (auto p = s.find("@T"); p != std::string::npos; p = s.find("@T", p + t.size()))
        s.replace(p, 2, t);
    return s;
}

// The JSON written after decoding `in` as `kind`, or "error: " and the failure.
inline std::string outcome(const std::string& kind, const std::string& in) {
    try {
        wire::Type t = kindType(kind);
        return reg().encodeToText(reg().decodeFromText(expand(in, false), t), t);
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

struct JsonCase {
    std::string kind;
    std::string in;
    std::string out;  // the JSON written, or "error: ..."
};

inline void expectCases(const std::vector<JsonCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.in);
        EXPECT_EQ(outcome(c.kind, c.in), expand(c.out, true));
    }
}

inline std::string fails(const std::string& message) {
    return "error: " + message;
}

// Pins the local time zone to Central European time for the test's duration.
class PinnedZone {
  public:
    PinnedZone() {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (old) saved_ = old;
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    ~PinnedZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    bool had_ = false;
    std::string saved_;
};

}  // namespace kaplet_test
