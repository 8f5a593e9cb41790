/*
 * Backs the tests with shared fixture files, temporary folders, log capture and child processes.
 * The fixture folder is built on first use and then reused by later runs with the same writers,
 * while the other helpers tie a resource to an object's lifetime. A log capture shares its locked
 * list with the sink it installs. A child process is driven by sending a line and reading the
 * reply, until waiting or destruction ends it.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

namespace fs = std::filesystem;

namespace h5test {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quote(const std::string& s) { return "'" + s + "'"; }

}  // namespace

const std::string& fixtureDir() {
    // Runs once per process; if it throws, the next call tries again.
    static const std::string dir = [] {
        // Keyed by the writers' contents, so a changed script writes new files; test processes
        // that start together share one set (the first rename wins).
        const auto key = std::hash<std::string>{}(readFile(H5TEST_FIXTURE_SCRIPT) + readFile(H5TEST_WRITER));
        const fs::path final = fs::path(VARDELO_BINARY_DIR) / "hdf5" / ("fixtures-" + std::to_string(key));
        if (fs::exists(final / "done")) return final.string();
        const fs::path tmp = final.string() + ".tmp-" + std::to_string(getpid());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        const std::string py = std::string(VARDELO_PYTHON) + " " + quote(H5TEST_FIXTURE_SCRIPT) + " " + quote(tmp);
        if (std::system(py.c_str()) != 0) throw std::runtime_error("fixture script failed: " + py);
        const std::string c = quote(H5TEST_WRITER) + " fixtures " + quote(tmp);
        if (std::system(c.c_str()) != 0) throw std::runtime_error("fixture writer failed: " + c);
        // Written last, so a folder holding this marker has passed both writers.
        std::ofstream(tmp / "done") << "ok";
        std::error_code ec;
        // Fails when another process has already put its filled folder there; ours is then dropped
        // and theirs used.
        fs::rename(tmp, final, ec);
        if (ec) fs::remove_all(tmp);
        if (!fs::exists(final / "done")) throw std::runtime_error("fixtures missing in " + final.string());
        return final.string();
    }();
    return dir;
}

std::string fixture(const std::string& name) { return fixtureDir() + "/" + name; }

TempDir::TempDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "h5test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(_path, ec);
}

struct LogCapture::State {
    std::mutex mutex;
    std::vector<std::pair<h5::log::Level, std::string>> lines;
};

LogCapture::LogCapture(h5::log::Level threshold) : _state(std::make_shared<State>()) {
    // The sink holds its own reference to the state, not to this object, so a late record still
    // finds a live list.
    auto state = _state;
    h5::log::setSink([state](h5::log::Level level, const std::string& message) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(level, message);
    });
    h5::log::setThreshold(threshold);
}

// Restores fixed defaults rather than the earlier sink and threshold, so captures must not
// overlap.
LogCapture::~LogCapture() {
    h5::log::setSink(nullptr);
    h5::log::setThreshold(h5::log::Level::warning);
}

std::vector<std::pair<h5::log::Level, std::string>> LogCapture::lines() const {
    std::lock_guard lock(_state->mutex);
    return _state->lines;
}

bool LogCapture::has(h5::log::Level level, const std::string& text) const {
    for (const auto& [l, m] : lines()) {
        if (l == level && m == text) return true;
    }
    return false;
}

std::size_t LogCapture::count(const std::string& prefix) const {
    std::size_t n = 0;
    // Searching back from position 0 matches only at the start: "ab" counts "abc" but not "cab".
    for (const auto& line : lines()) n += line.second.rfind(prefix, 0) == 0;
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(_state->mutex);
    _state->lines.clear();
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    _pid = fork();
    if (_pid < 0) throw std::runtime_error("fork failed");
    if (_pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        // A leftover write end of its own input would keep the child from ever seeing end of file.
        close(toChild[0]), close(toChild[1]), close(fromChild[0]), close(fromChild[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv fails; skips the parent's exit handlers and copied stdio buffers,
        // and wait() then returns 127.
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    _in = fdopen(toChild[1], "w");
    _out = fdopen(fromChild[0], "r");
}

ChildProcess::~ChildProcess() {
    if (_pid > 0) {
        if (_in) send("quit");
        wait();
    }
    if (_in) fclose(_in);
    if (_out) fclose(_out);
}

void ChildProcess::send(const std::string& line) {
    fputs((line + "\n").c_str(), _in);
    // Pipe streams are buffered, so without the flush the child could wait forever for the line.
    fflush(_in);
}

std::string ChildProcess::readLine() {
    // A 600-character line arrives as 511 characters, then 89 from the next call.
    char buffer[512];
    if (!fgets(buffer, sizeof buffer, _out)) return {};
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
}

int ChildProcess::wait() {
    if (_pid <= 0) return -1;
    // Closing the input first lets a child that reads to end of file finish; otherwise waitpid
    // could block.
    if (_in) {
        fclose(_in);
        _in = nullptr;
    }
    int status = 0;
    waitpid(_pid, &status, 0);
    // Marks the child as reaped, so a second call returns -1 and the destructor skips it.
    _pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace h5test
