#pragma once

#include <string>

namespace vardelo::log {

// A level of the hierarchical logger: a name and a value; a record passes a logger
// when its value is at least the logger's level.
struct Level {
    std::string name;
    int value = 0;

    static const Level ALL;
    static const Level FINEST;
    static const Level FINER;
    static const Level FINE;
    static const Level CONFIG;
    static const Level INFO;
    static const Level WARNING;
    static const Level SEVERE;
    static const Level SHOUT;
    static const Level OFF;

    friend bool operator==(const Level& a, const Level& b) { return a.value == b.value; }
    friend auto operator<=>(const Level& a, const Level& b) { return a.value <=> b.value; }
};

}  // namespace vardelo::log
