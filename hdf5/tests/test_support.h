#pragma once

#include "h5_reader.h"

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace h5test {

// The folder of fixture files, written once per build by h5py/netCDF4 and the C writer.
const std::string& fixtureDir();
std::string fixture(const std::string& name);

// A fresh temporary folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return _path; }
    std::string file(const std::string& name) const { return _path + "/" + name; }

private:
    std::string _path;
};

// Collects the records of the "hdf5" logger while it lives.
class LogCapture {
public:
    explicit LogCapture(h5::log::Level threshold = h5::log::Level::fine);
    ~LogCapture();
    std::vector<std::pair<h5::log::Level, std::string>> lines() const;
    bool has(h5::log::Level level, const std::string& text) const;
    std::size_t count(const std::string& prefix) const;  // lines starting with prefix
    void clear();

private:
    struct State;
    std::shared_ptr<State> _state;
};

// The message of the exception that f throws, or "<no error>".
std::string errorOf(const std::function<void()>& f);

// A child process with its standard input and output connected to us.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    void send(const std::string& line);
    std::string readLine();  // without the newline; empty at end of output
    int wait();

private:
    int _pid = -1;
    FILE* _in = nullptr;
    FILE* _out = nullptr;
};

}  // namespace h5test
