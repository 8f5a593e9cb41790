// Data files of the engine tests, written once per build by the fixture script.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace netcdf4_agent::testing {

inline std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

inline std::string fixtureScript() {
    return std::string(VARDELO_SOURCE_DIR) + "/netcdf4_agent/tests/fixtures/engine_fixtures.py";
}

// environment: "NAME=value ..." put before the command, or empty.
inline void runPython(const std::string& arguments, const std::string& environment = "") {
    const std::string command = (environment.empty() ? "" : "env " + environment + " ") +
                                std::string(VARDELO_PYTHON) + " " + quoted(fixtureScript()) + " " +
                                arguments;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("fixture script failed: " + command);
}

// The folder of the shared, read-only fixtures. Keyed by the script's contents, so a changed
// script writes new files; test processes that start together share one set.
inline const std::filesystem::path& fixtureDir() {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        std::ifstream in(fixtureScript(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const fs::path final =
            fs::path(VARDELO_BINARY_DIR) / "netcdf4_agent" /
            ("engine-fixtures-" + std::to_string(std::hash<std::string>{}(text.str())));
        if (fs::exists(final / "done")) return final;
        const fs::path tmp = final.string() + ".tmp-" + std::to_string(::getpid());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        runPython(quoted(tmp.string()));
        std::ofstream(tmp / "done") << "ok";
        std::error_code ec;
        fs::rename(tmp, final, ec);
        if (ec) fs::remove_all(tmp);
        if (!fs::exists(final / "done"))
            throw std::runtime_error("fixtures missing in " + final.string());
        return final;
    }();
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
    explicit LiveWriter(const std::string& path, const std::string& script = fixtureScript()) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> argv{VARDELO_PYTHON, script, "writer", path};
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const int rc =
            ::posix_spawn(&pid_, VARDELO_PYTHON, &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
        if (rc != 0) throw std::runtime_error("could not start the writer");
        expect("ready");
    }
    ~LiveWriter() {
        ::close(input_);
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        ::close(output_);
    }
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;

    void step(int cursor) {
        const std::string line = std::to_string(cursor) + "\n";
        if (::write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("writer gone");
        expect("ok");
    }

  private:
    void expect(const std::string& word) {
        std::string line;
        char c;
        while (::read(output_, &c, 1) == 1 && c != '\n') line += c;
        if (line != word) throw std::runtime_error("writer said '" + line + "', not " + word);
    }
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace netcdf4_agent::testing
