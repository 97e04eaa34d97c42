// The asynchronous process-wide logger: nothing queued is lost at shutdown, a full queue drops
// (and reports) lines instead of holding the caller, and the configuration is checked.
#include <unistd.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "framework/config/config.h"
#include "framework/log/log.h"
#include "tests/support/on_loop.h"

namespace {

using fw::config::Config;

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Restores the stdout logger the other tests of this binary expect.
class LogTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ASSERT_TRUE(fw::log::Init(Config::FromYaml("logger:\n  level: info\n")));
  }
};

TEST_F(LogTest, ShutdownWritesEveryQueuedLine) {
  // One file per process: several runs of this binary may share the temporary folder.
  const std::string path =
      ::testing::TempDir() + "brimlet_log_shutdown_" + std::to_string(::getpid()) + ".log";
  std::remove(path.c_str());
  // A queue that holds every line, and no periodic flush during the test: only Shutdown can
  // bring the lines to the file.
  ASSERT_TRUE(
      fw::log::Init(Config::FromYaml("logger:\n  level: info\n  queueSize: 65536\n"
                                     "  flushInterval: 3600\n  path: " +
                                     path + "\n")));
  constexpr int kThreads = 4;
  constexpr int kLines = 5000;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) spdlog::info("writer {} line {}", t, i);
    });
  }
  for (auto& writer : writers) writer.join();
  fw::log::Shutdown();

  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);  // each writer's lines arrive complete and in order
  for (const auto& line : lines) {
    int writer = -1;
    int number = -1;
    const auto at = line.find("[info] writer ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "[info] writer %d line %d", &writer, &number), 2);
    ASSERT_EQ(number, next[static_cast<std::size_t>(writer)]++) << line;
  }

  // After Shutdown lines still reach the file, written by the caller.
  spdlog::warn("after shutdown");
  const auto after = ReadLines(path);
  ASSERT_EQ(after.size(), lines.size() + 1);
  EXPECT_NE(after.back().find("[warning] after shutdown"), std::string::npos);
  std::remove(path.c_str());
}

// Holds the logger thread inside its first line until opened; records every line.
class GateSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  void WaitUntilHeld() {
    std::unique_lock lock(gate_mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void Open() {
    const std::lock_guard lock(gate_mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Lines() {
    const std::lock_guard lock(gate_mutex_);
    return lines_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(gate_mutex_);
    lines_.emplace_back(msg.payload.data(), msg.payload.size());
    if (!held_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    }
  }
  void flush_() override {}

 private:
  std::mutex gate_mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool open_ = false;
  std::vector<std::string> lines_;
};

TEST_F(LogTest, FullQueueDropsOldestLinesWithoutHoldingTheCaller) {
  auto gate = std::make_shared<GateSink>();
  constexpr std::size_t kQueue = 8;
  constexpr int kFlood = 1000;
  fw::log::Options options;
  options.queue_size = kQueue;
  options.flush_interval = std::chrono::seconds(3600);
  ASSERT_TRUE(fw::log::Start(options, {gate}));
  spdlog::info("first");
  gate->WaitUntilHeld();  // the logger thread is stuck; the queue can only fill up

  auto flood = std::async(std::launch::async, [] {
    for (int i = 0; i < kFlood; ++i) spdlog::info("flood {}", i);
  });
  // A caller that waited for room would never come back while the gate is shut.
  const bool returned = flood.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  gate->Open();
  flood.wait();
  ASSERT_TRUE(returned) << "logging waited for the full queue";
  fw::log::Shutdown();

  // The newest lines survive, the rest are counted in one report line.
  std::vector<std::string> expected{"first"};
  for (int i = kFlood - static_cast<int>(kQueue); i < kFlood; ++i) {
    expected.push_back("flood " + std::to_string(i));
  }
  expected.push_back("log queue full: " + std::to_string(kFlood - kQueue) + " lines dropped");
  EXPECT_EQ(gate->Lines(), expected);
}

// Lines of event loops go through each loop's own buffer: all of them arrive, each loop's in
// its order, beside the lines of plain threads.
TEST_F(LogTest, LinesOfEventLoopsArriveInOrderThroughTheirOwnBuffers) {
  const std::string path =
      ::testing::TempDir() + "brimlet_log_loops_" + std::to_string(::getpid()) + ".log";
  std::remove(path.c_str());
  ASSERT_TRUE(
      fw::log::Init(Config::FromYaml("logger:\n  level: info\n  queueSize: 65536\n"
                                     "  flushInterval: 3600\n  path: " +
                                     path + "\n")));
  constexpr int kLoops = 3;
  constexpr int kLines = 5000;
  std::vector<std::thread> loops;
  for (int l = 0; l < kLoops; ++l) {
    loops.emplace_back([l] {
      test_support::OnOneLoop({[l] {
        for (int i = 0; i < kLines; ++i) spdlog::info("loop {} line {}", l, i);
      }});
    });
  }
  for (int i = 0; i < kLines; ++i) spdlog::info("thread line {}", i);
  for (auto& loop : loops) loop.join();
  fw::log::Shutdown();

  const auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>((kLoops + 1) * kLines));
  std::vector<int> next(kLoops, 0);
  int thread_lines = 0;
  for (const auto& line : lines) {
    int loop = -1;
    int number = -1;
    if (line.find("[info] thread line ") != std::string::npos) {
      ++thread_lines;
      continue;
    }
    const auto at = line.find("[info] loop ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(std::sscanf(line.c_str() + at, "[info] loop %d line %d", &loop, &number), 2);
    ASSERT_EQ(number, next[static_cast<std::size_t>(loop)]++) << line;
  }
  EXPECT_EQ(thread_lines, kLines);
  std::remove(path.c_str());
}

// A loop whose buffer is full drops its new lines instead of waiting, and every line is either
// written or counted in the report.
TEST_F(LogTest, AFullLoopBufferDropsLinesWithoutHoldingTheLoop) {
  auto gate = std::make_shared<GateSink>();
  constexpr std::size_t kBuffer = 8;
  constexpr int kFlood = 1000;
  fw::log::Options options;
  options.queue_size = kBuffer;
  options.flush_interval = std::chrono::seconds(3600);
  ASSERT_TRUE(fw::log::Start(options, {gate}));
  spdlog::info("first");
  gate->WaitUntilHeld();  // the sinks are held: nothing the loop logs can be written now

  auto flood = std::async(std::launch::async, [] {
    test_support::OnOneLoop({[] {
      for (int i = 0; i < kFlood; ++i) spdlog::info("flood {}", i);
    }});
  });
  const bool returned = flood.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  gate->Open();
  flood.wait();
  ASSERT_TRUE(returned) << "the loop waited for its full buffer";
  fw::log::Shutdown();

  int written = 0;
  int reported = 0;
  for (const auto& line : gate->Lines()) {
    if (line.starts_with("flood ")) ++written;
    if (line.starts_with("log queue full: ")) reported += std::atoi(line.c_str() + 16);
  }
  EXPECT_LT(written, kFlood);
  EXPECT_EQ(written + reported, kFlood);
}

TEST_F(LogTest, RejectsQueueAndFlushSettingsBelowOne) {
  for (const char* yaml : {"logger:\n  queueSize: 0\n", "logger:\n  queueSize: -5\n",
                           "logger:\n  flushInterval: 0\n", "logger:\n  level: loud\n"}) {
    EXPECT_FALSE(fw::log::Init(Config::FromYaml(yaml))) << yaml;
  }
}

}  // namespace
