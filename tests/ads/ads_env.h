// The server's start-up built in process on a database of its own, with the ad payload key and
// vector configured; tests call the registered ad-event service directly (no route leads to
// it) and read the lines it logs.
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/log/log.h"
#include "internal/service/registry.h"
#include "tests/support/app_env.h"
#include "utility/ecode/ecode.h"

namespace ads_test {

inline constexpr char kKey[] = "0123456789abcdef";
inline constexpr char kIv[] = "fedcba9876543210";

// Every line logged while the capture is installed.
class Lines {
 public:
  void Add(std::string line) {
    const std::lock_guard hold(mu_);
    lines_.push_back(std::move(line));
  }
  // How many lines so far contain `text`.
  std::size_t Count(const std::string& text) {
    const std::lock_guard hold(mu_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  // Waits (the logger writes on a thread of its own) until `text` was logged `n` times at least.
  bool WaitFor(const std::string& text, std::size_t n = 1) {
    for (int i = 0; i < 250; ++i) {
      if (Count(text) >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

inline Lines& Logged() {
  static Lines lines;
  return lines;
}

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    Logged().Add(std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}
};

// Sends the process's log lines (info and above) to Logged().
inline void CaptureLog() {
  fw::log::Options options;
  options.level = spdlog::level::info;
  ASSERT_TRUE(fw::log::Start(options, {std::make_shared<CaptureSink>()}).has_value());
}

using test_support::Db;
using test_support::Insert;
using test_support::Rows;
using test_support::Scalar;
using test_support::State;

inline std::string AdsSections() {
  return test_support::TestLimits() + "ads:\n  aesKey: \"" + kKey + "\"\n  aesIv: \"" + kIv +
         "\"\nsqs:\n  ads: \"ads-events\"\n";
}

// The services alone (no route leads to the ad service), with the fixtures' handle room for 20
// units of work at once and the log captured from before start-up.
inline test_support::AppSetUp AdsSetUp() {
  return {.database = "brimlet_ads_test",
          .sections = AdsSections(),
          .fixture_pool_size = 32,
          .before_build = [] { CaptureLog(); },
          .init_log = false,
          .serve = false};
}

inline const service::IAds& Ads() {
  return State().app->services().Ads();
}

// An upload of `data` by `user` from a test device.
inline model::AdsUploadIn In(std::int64_t user, std::string data) {
  return {.UserId = user, .NodeUid = "node-1", .DeviceCode = "device-1", .Data = std::move(data)};
}

}  // namespace ads_test
