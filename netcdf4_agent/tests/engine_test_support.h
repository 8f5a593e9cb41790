// Data files of the engine tests, written once per build by the fixture script.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "python_support.h"

namespace netcdf4_agent::testing {

inline std::string fixtureScript() {
    return std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/engine_fixtures.py";
}

inline void runPython(const std::string& arguments, const std::string& environment = "") {
    runFixtureScript(fixtureScript(), arguments, environment);
}

inline const std::filesystem::path& fixtureDir() {
    static const std::filesystem::path dir = keyedFixtureDir(fixtureScript(), "engine-fixtures");
    return dir;
}

inline std::string fixture(const std::string& name) {
    return (fixtureDir() / name).string();
}

// The fixture script as a program that goes on writing a file: each step() is one move of
// its cursor, done when step() returns. The file stays open in the writer until destruction.
class LiveWriter {
  public:
    // script: a fixture script with the same "writer <file>" protocol.
    explicit LiveWriter(const std::string& path, const std::string& script = fixtureScript())
        : child_(std::vector<std::string>{script, "writer", path}) {
        expect("ready");
    }

    void step(int cursor) {
        if (!child_.writeLine(std::to_string(cursor))) throw std::runtime_error("writer gone");
        expect("ok");
    }

  private:
    void expect(const std::string& word) {
        const std::string line = child_.readLine();
        if (line != word) throw std::runtime_error("writer said '" + line + "', not " + word);
    }
    PythonChild child_;
};

}  // namespace netcdf4_agent::testing
