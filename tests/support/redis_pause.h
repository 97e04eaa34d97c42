// Freezes the test Redis with SIGSTOP for the life of the object and thaws it with SIGCONT:
// connections are still accepted by the kernel, but nothing answers (a black hole, unlike a
// stopped server that refuses connections). The process is found through its pid file:
// REDIS_PID_FILE, else $STACK_DIR/redis/redis.pid (scripts/stack env exports STACK_DIR).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <string>

#include "tests/support/env.h"

namespace test_support {

class RedisPause {
 public:
  RedisPause() {
    std::string file = Env("REDIS_PID_FILE");
    if (file.empty() && !Env("STACK_DIR").empty()) file = Env("STACK_DIR") + "/redis/redis.pid";
    std::ifstream in(file);
    long pid = 0;
    if (in >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), SIGSTOP) == 0) {
      pid_ = static_cast<pid_t>(pid);
    }
  }
  ~RedisPause() { Resume(); }
  RedisPause(const RedisPause&) = delete;
  RedisPause& operator=(const RedisPause&) = delete;

  // Whether Redis was found and stopped.
  [[nodiscard]] bool paused() const { return pid_ > 0; }
  void Resume() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

}  // namespace test_support
