// The lines the process logs while a LogWatch lives: a test waits for a line that marks an event
// (a unit of work rolled back and run again) instead of waiting a guessed time for it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace test_support {

class LogWatch {
 public:
  // Added to the default logger's sinks: make it before the code under test logs from other
  // threads, and let it go after they have stopped.
  LogWatch() : sink_(std::make_shared<Sink>()) {
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  ~LogWatch() {
    auto& sinks = spdlog::default_logger()->sinks();
    std::erase(sinks, sink_);
  }
  LogWatch(const LogWatch&) = delete;
  LogWatch& operator=(const LogWatch&) = delete;

  // Whether a line holding `text` was logged.
  [[nodiscard]] bool Saw(std::string_view text) const {
    std::lock_guard lock(sink_->lines_mutex);
    for (const auto& line : sink_->lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  struct Sink final : spdlog::sinks::base_sink<std::mutex> {
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(lines_mutex);
      lines.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace test_support
