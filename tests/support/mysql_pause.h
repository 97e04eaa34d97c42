// Freezes the test MariaDB with SIGSTOP and thaws it with SIGCONT (at the latest when the object
// goes out of scope, however the test ends): connections are still accepted by the kernel and
// bytes sent to the server wait in its sockets, but nothing answers. The process is found
// through its pid file: MYSQL_PID_FILE, else $STACK_DIR/mysql/mysqld.pid (scripts/stack env
// exports STACK_DIR).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/env.h"

namespace test_support {

class MysqlPause {
 public:
  MysqlPause() = default;
  ~MysqlPause() { Resume(); }
  MysqlPause(const MysqlPause&) = delete;
  MysqlPause& operator=(const MysqlPause&) = delete;

  // Stops the server; false when no MariaDB process was found or it could not be stopped.
  bool Freeze() {
    std::string file = Env("MYSQL_PID_FILE");
    if (file.empty() && !Env("STACK_DIR").empty()) file = Env("STACK_DIR") + "/mysql/mysqld.pid";
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0) {
      pid_ = static_cast<pid_t>(pid);
      WaitUntilStopped();
    }
    return pid_ > 0;
  }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  // The signal stops the threads one by one, a moment after kill() returns: a thread that is
  // woken meanwhile may still answer. Waits (up to 2 s) until every thread of it has stopped.
  void WaitUntilStopped() const {
    const std::string tasks = "/proc/" + std::to_string(pid_) + "/task";
    for (int i = 0; i < 400; ++i) {
      bool all = true;
      for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        const char state = line[close + 2];
        if (state != 'T' && state != 't') all = false;
      }
      if (all) return;
      ::usleep(5000);
    }
  }

  pid_t pid_ = 0;
};

}  // namespace test_support
