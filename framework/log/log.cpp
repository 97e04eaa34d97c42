#include "framework/log/log.h"

#include "framework/config/schema.h"
#include "framework/log/loop_lines.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/details/thread_pool.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

namespace fw::log {
namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] %v";
constexpr const char* kName = "brimlet";

// Standard output, flushed when the logger flushes rather than after every line. Only the
// fan-out below writes to it, under its lock.
class StdoutSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  void flush_() override { std::fflush(stdout); }
};

// The one sink of the logger: hands each line to the configured sinks and, when flushing, first
// writes how many lines the full queue has dropped since the last report. Runs on the logger
// thread (synchronously after Shutdown).
class Fanout final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // `loops_dropped` counts the lines the event loops' buffers dropped (LoopLines).
  Fanout(std::vector<spdlog::sink_ptr> sinks, std::weak_ptr<spdlog::details::thread_pool> pool,
         std::shared_ptr<const std::atomic<std::uint64_t>> loops_dropped)
      : sinks_(std::move(sinks)),
        pool_(std::move(pool)),
        loops_dropped_(std::move(loops_dropped)) {}

  // Before the queue goes: from here on no flush holds the queue, so the logger thread can never
  // end up owning the last reference to its own pool (it would then try to join itself).
  void Detach() {
    const std::lock_guard<std::mutex> lock(mutex_);
    pool_.reset();
  }

  // After the logger thread has ended: reports the lines dropped in all (`total`, read from
  // the queue before it went, and the loops') that no flush has reported yet, and flushes.
  void Close(std::size_t total) {
    const std::lock_guard<std::mutex> lock(mutex_);
    pool_.reset();
    ReportDropped(total + loops_dropped_->load());
    for (const auto& sink : sinks_) sink->flush();
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    for (const auto& sink : sinks_) sink->log(msg);
  }
  void flush_() override {
    if (const auto pool = pool_.lock()) {
      ReportDropped(pool->overrun_counter() + loops_dropped_->load());
    }
    for (const auto& sink : sinks_) sink->flush();
  }
  void set_pattern_(const std::string& pattern) override {
    for (const auto& sink : sinks_) sink->set_pattern(pattern);
  }
  void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override {
    for (const auto& sink : sinks_) sink->set_formatter(formatter->clone());
  }

 private:
  void ReportDropped(std::size_t dropped) {
    if (dropped <= reported_) return;
    const std::string text = fmt::format("log queue full: {} lines dropped", dropped - reported_);
    reported_ = dropped;
    const spdlog::details::log_msg msg(kName, spdlog::level::warn, text);
    for (const auto& sink : sinks_) sink->log(msg);
  }

  const std::vector<spdlog::sink_ptr> sinks_;
  std::weak_ptr<spdlog::details::thread_pool> pool_;
  const std::shared_ptr<const std::atomic<std::uint64_t>> loops_dropped_;
  std::size_t reported_ = 0;
};

}  // namespace

fw::Result<spdlog::level::level_enum> ParseLevel(std::string_view name) {
  if (name == "debug") return spdlog::level::debug;
  if (name == "info") return spdlog::level::info;
  if (name == "warning" || name == "warn") return spdlog::level::warn;
  if (name == "error") return spdlog::level::err;
  return fw::Fail(
      fw::Error::Internal("configuration key logger.level must be one of debug, info, "
                          "warning, error, not \"" +
                          std::string(name) + "\""));
}

namespace {

using fw::config::Setting;
using fw::config::Type;

constexpr std::array<std::string_view, 5> kLevels = {"debug", "info", "warning", "warn", "error"};
constexpr Setting kLevel{.key = "logger.level",
                         .type = Type::kChoice,
                         .fallback = "info",
                         .description = "the lowest level written (warn is warning)",
                         .choices = kLevels};
constexpr Setting kPath{.key = "logger.path",
                        .type = Type::kText,
                        .description = "file the lines are appended to; empty: standard output"};
constexpr Setting kStdout{.key = "logger.stdout",
                          .type = Type::kBool,
                          .fallback = "false",
                          .description = "also write to standard output when a file is set"};
constexpr Setting kQueueSize{
    .key = "logger.queueSize",
    .type = Type::kWhole,
    .fallback = "8192",
    .description =
        "lines waiting for the logger thread at most, and as many in each event "
        "loop's buffer; beyond it lines are dropped and counted",
    .unit = "lines",
    .min = 1,
    .max = 16 * 1024 * 1024};
constexpr Setting kFlushInterval{.key = "logger.flushInterval",
                                 .type = Type::kDuration,
                                 .fallback = "1s",
                                 .description = "time between flushes of the sinks",
                                 .unit = "s",
                                 .min = 1000,
                                 .max = 3600 * 1000};

constexpr const Setting* kAll[] = {&kLevel, &kPath, &kStdout, &kQueueSize, &kFlushInterval};

}  // namespace

std::span<const fw::config::Setting* const> LoggerSettings() {
  return kAll;
}

fw::Status Init(const fw::config::Config& config) {
  Options options;
  auto level_name = fw::config::ReadText(config, kLevel);
  if (!level_name) return fw::Fail(level_name.error());
  auto level = ParseLevel(*level_name);
  if (!level) return fw::Fail(level.error());
  options.level = *level;
  FW_TRY(fw::config::Into(options.queue_size, fw::config::ReadWhole(config, kQueueSize)));
  auto flush_interval = fw::config::ReadDuration(config, kFlushInterval);
  if (!flush_interval) return fw::Fail(flush_interval.error());
  options.flush_interval = std::chrono::ceil<std::chrono::seconds>(*flush_interval);

  std::string path;
  FW_TRY(fw::config::Into(path, fw::config::ReadText(config, kPath)));
  bool also_stdout = false;
  FW_TRY(fw::config::Into(also_stdout, fw::config::ReadBool(config, kStdout)));
  std::vector<spdlog::sink_ptr> sinks;
  if (!path.empty()) {
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_st>(path, false));
    } catch (const spdlog::spdlog_ex& e) {
      return fw::Fail(fw::Error::Internal("log file " + path + " cannot be opened: " + e.what()));
    }
  }
  if (path.empty() || also_stdout) sinks.push_back(std::make_shared<StdoutSink>());
  return Start(options, std::move(sinks));
}

fw::Status Start(const Options& options, std::vector<spdlog::sink_ptr> sinks) {
  Shutdown();  // a logger set up before writes out its queue first
  std::shared_ptr<spdlog::details::thread_pool> pool;
  try {
    pool = std::make_shared<spdlog::details::thread_pool>(options.queue_size, 1);
  } catch (const spdlog::spdlog_ex& e) {
    return fw::Fail(fw::Error::Internal(std::string("logger thread cannot start: ") + e.what()));
  }
  auto loops_dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto fanout = std::make_shared<Fanout>(std::move(sinks), pool, loops_dropped);
  // The other threads' lines: never block the caller on a full queue, the oldest line gives way
  // and is counted.
  auto others = std::make_shared<spdlog::async_logger>(
      kName, fanout, pool, spdlog::async_overflow_policy::overrun_oldest);
  others->set_level(spdlog::level::trace);  // the level is the logger's below
  others->flush_on(spdlog::level::warn);
  // The event loops' lines: a buffer of each loop's own, written out by a collector thread.
  auto loops = std::make_shared<Collector>(fanout, options.queue_size, loops_dropped, kName);
  auto logger = std::make_shared<LoopAwareLogger>(kName, std::move(others), std::move(loops));
  logger->set_pattern(kPattern, spdlog::pattern_time_type::utc);
  logger->set_level(options.level);
  spdlog::details::registry::instance().set_tp(std::move(pool));  // the pool's one owner
  spdlog::set_default_logger(std::move(logger));
  spdlog::flush_every(options.flush_interval);
  return fw::Ok();
}

void Shutdown() {
  spdlog::flush_every(std::chrono::seconds::zero());  // stops the periodic flush
  auto current = spdlog::default_logger();
  if (!current) return;
  auto loop_aware = std::dynamic_pointer_cast<LoopAwareLogger>(current);
  auto pool = spdlog::thread_pool();
  if (loop_aware == nullptr || !pool) {
    current->flush();
    return;
  }
  // The loops' lines are written out first; from here on every line goes to the queue, and
  // then straight to the sinks. The queue is written out when the pool goes (its thread drains
  // it before it ends), then the dropped lines are reported.
  loop_aware->StopLoops();
  auto direct =
      std::make_shared<spdlog::logger>(kName, current->sinks().begin(), current->sinks().end());
  direct->set_level(current->level());
  direct->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(direct);
  const std::size_t dropped = pool->overrun_counter();
  for (const auto& sink : direct->sinks()) {
    if (auto fanout = std::dynamic_pointer_cast<Fanout>(sink)) fanout->Detach();
  }
  spdlog::details::registry::instance().set_tp(nullptr);
  pool.reset();
  loop_aware.reset();
  current.reset();
  for (const auto& sink : direct->sinks()) {
    if (auto fanout = std::dynamic_pointer_cast<Fanout>(sink)) fanout->Close(dropped);
  }
  direct->flush();
}

}  // namespace fw::log
