// Python for the engine tests: fixture scripts run once per build, and children with pipes.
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

// Runs `script arguments` with the test Python; environment: "NAME=value ..." or empty.
inline void runFixtureScript(const std::string& script, const std::string& arguments,
                             const std::string& environment = "") {
    std::string command;
    if (!environment.empty()) command.append("env ").append(environment).append(" ");
    command.append(VARDELO_PYTHON).append(" '").append(script).append("' ").append(arguments);
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("fixture script failed: " + command);
}

// Writes `code` as make.py into `dir` and runs it with the test Python and `arguments`; its
// exit status.
inline int runScriptIn(const std::filesystem::path& dir, const std::string& code,
                       const std::vector<std::string>& arguments) {
    std::ofstream(dir / "make.py") << code;
    std::string command = std::string(VARDELO_PYTHON) + " '" + (dir / "make.py").string() + "'";
    for (const std::string& argument : arguments) command.append(" '").append(argument).append("'");
    return std::system(command.c_str());
}

// The read-only files a fixture script writes into the folder it is given, under
// <build>/netcdf4_agent/<prefix>-<hash of the script>: a changed script writes new files,
// and test processes that start together share one set.
inline std::filesystem::path keyedFixtureDir(const std::string& script, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const fs::path final = fs::path(VARDELO_BINARY_DIR) / "netcdf4_agent" /
                           std::string(prefix).append("-").append(std::to_string(std::hash<std::string>{}(text.str())));
    if (fs::exists(final / "done")) return final;
    const fs::path tmp = final.string() + ".tmp-" + std::to_string(::getpid());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    runFixtureScript(script, std::string("'").append(tmp.string()).append("'"));
    std::ofstream(tmp / "done") << "ok";
    std::error_code ec;
    fs::rename(tmp, final, ec);
    if (ec) fs::remove_all(tmp);
    if (!fs::exists(final / "done")) throw std::runtime_error("fixtures missing in " + final.string());
    return final;
}

// A Python child with pipes to its standard input and output; no shell is involved.
class PythonChild {
  public:
    // python -c code args...
    PythonChild(const std::string& code, const std::vector<std::string>& args)
        : PythonChild(withCode(code, args)) {}
    // python args... (a script path and its arguments)
    explicit PythonChild(std::vector<std::string> args) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> argv{VARDELO_PYTHON};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        const int rc = ::posix_spawn(&pid_, VARDELO_PYTHON, &actions, nullptr, cargv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        if (rc != 0) throw std::runtime_error("could not start python");
    }
    ~PythonChild() {
        closeInput();
        wait();
        if (stdout_ >= 0) ::close(stdout_);
    }
    PythonChild(const PythonChild&) = delete;
    PythonChild& operator=(const PythonChild&) = delete;

    // Writes one line; false when the child is gone.
    bool writeLine(const std::string& text) {
        const std::string line = text + "\n";
        return ::write(stdin_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    }
    // One line of the child's output, without its newline; empty at the end.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(stdout_, &c, 1) == 1) {
            if (c == '\n') break;
            line += c;
        }
        return line;
    }
    std::string readAll() {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(stdout_, buffer, sizeof buffer)) > 0) text.append(buffer, n);
        return text;
    }
    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }
    int wait() {
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return exitCode_;
    }

  private:
    static std::vector<std::string> withCode(const std::string& code, const std::vector<std::string>& args) {
        std::vector<std::string> all{"-c", code};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }

    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int exitCode_ = -1;
};

}  // namespace netcdf4_agent::testing
