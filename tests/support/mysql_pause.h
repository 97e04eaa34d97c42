// Freezes the test MariaDB with SIGSTOP and thaws it with SIGCONT (at the latest when the object
// goes out of scope, however the test ends): connections are still accepted by the kernel and
// bytes sent to the server wait in its sockets, but nothing answers. The process is found
// through its pid file: MYSQL_PID_FILE, else $STACK_DIR/mysql/mysqld.pid (scripts/stack env
// exports STACK_DIR).
#pragma once

#include <signal.h>
#include <sys/types.h>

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
    }
    return pid_ > 0;
  }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace test_support
