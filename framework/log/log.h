// The process-wide logger. Code writes through spdlog::debug/info/warn/error; Init, called once
// at start-up, decides where the lines go and from which level on. Secrets are never logged.
//
// Lines are written off the calling thread. On an event loop a line goes into a buffer of that
// loop's own, which a collector thread writes out every few milliseconds (loop_lines.h: the
// loops share no lock for their lines); on any other thread a call puts the line on a bounded
// queue that one logger thread writes out. Neither waits for the disk: when the queue is full
// its oldest waiting line is dropped, when a loop's buffer is full the new line is; the number
// of dropped lines is written as a warning line "log queue full: N lines dropped" at the next
// flush. The sinks are flushed after every warning or error line, every `flushInterval`
// seconds, and at Shutdown, which writes out every line still buffered or queued.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>

#include "framework/config/config.h"
#include "framework/config/schema.h"
#include "framework/core/error.h"

namespace fw::log {

// The level named in the configuration: debug, info, warning (or warn), error.
fw::Result<spdlog::level::level_enum> ParseLevel(std::string_view name);

struct Options {
  spdlog::level::level_enum level = spdlog::level::info;
  // Lines waiting for the logger thread at most, and as many in each event loop's buffer.
  std::size_t queue_size = 8192;
  std::chrono::seconds flush_interval{1};  // time a line may wait in a buffer, at most
};

// The declared settings of the `logger` section (level, path, stdout, queueSize,
// flushInterval: a duration, a plain number in seconds).
std::span<const fw::config::Setting* const> LoggerSettings();

// Sets up the default logger from the `logger` section; a value of the wrong type or out of
// bounds is an error naming the key. Lines carry the time (UTC), the level and the message.
// Replaces a logger set up before (its queued lines are written out first).
fw::Status Init(const fw::config::Config& config);

// The same with the options and sinks given directly (Init builds them from the configuration).
fw::Status Start(const Options& options, std::vector<spdlog::sink_ptr> sinks);

// Writes out every queued line, flushes the sinks and stops the logger thread. Lines logged
// afterwards are written synchronously to the same sinks. Call it when no other thread logs any
// more (end of the process).
void Shutdown();

// Calls Shutdown when it goes out of scope: keeps the last lines of every way out of main.
class ShutdownAtExit {
 public:
  ShutdownAtExit() = default;
  ~ShutdownAtExit() { Shutdown(); }
  ShutdownAtExit(const ShutdownAtExit&) = delete;
  ShutdownAtExit& operator=(const ShutdownAtExit&) = delete;
};

}  // namespace fw::log
