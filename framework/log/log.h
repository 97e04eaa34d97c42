// The process-wide logger. Code writes through spdlog::debug/info/warn/error; Init, called once
// at start-up, decides where the lines go and from which level on. Secrets are never logged.
#pragma once

#include <string_view>

#include <spdlog/common.h>

#include "framework/config/config.h"
#include "framework/core/error.h"

namespace fw::log {

// The level named in the configuration: debug, info, warning (or warn), error.
fw::Result<spdlog::level::level_enum> ParseLevel(std::string_view name);

// Sets up the default logger from the `logger` section:
//   logger.level   debug | info | warning | error (default info)
//   logger.path    file the lines are appended to; empty: standard output
//   logger.stdout  also write to standard output when a file is set (default false)
// Lines carry the time (UTC), the level and the message.
fw::Status Init(const fw::config::Config& config);

// Flushes and releases the sinks (end of the process).
void Shutdown();

}  // namespace fw::log
