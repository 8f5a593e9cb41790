#pragma once

// Stopping a loopback peer's process (SIGSTOP) to stand for a stalled server.
//
// kill() only queues the signal: until every thread of the process has taken it, a thread on
// another core can still finish an answer. A stop is therefore waited for, thread by thread.

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace vardelo_testing {

// Whether every thread of the process is in the stopped state.
inline bool everyThreadStopped(pid_t pid) {
  std::error_code error;
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  if (error) return false;
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;  // a thread that ended meanwhile
    // The state follows the name in parentheses, which may hold anything.
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    if (state != 'T' && state != 't') return false;
    any = true;
  }
  return any;
}

// Sends SIGSTOP and waits until every thread of the process stopped; false when that did not
// happen within the time-out.
inline bool stopProcess(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  if (pid <= 0 || ::kill(pid, SIGSTOP) != 0) return false;
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!everyThreadStopped(pid)) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void resumeProcess(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGCONT);
}

}  // namespace vardelo_testing
