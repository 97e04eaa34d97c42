// The lines the event loops log, kept off the lock that every other thread's lines share.
//
// On a thread that runs an event loop, a line goes into a buffer of that loop's own (its lock
// is taken by that loop and by the collector, never by another loop); a collector thread takes
// every loop's buffer every few milliseconds and writes its lines, in order, to the sinks. The
// lines of other threads (start-up, the pools' plain threads, tools) go through spdlog's
// asynchronous queue as before. So a request's access lines cost its loop no lock shared with
// the other loops and no wake-up of the logger thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

#include "framework/io/loop_local.h"

namespace fw::log {

// One loop's lines not yet written.
class LoopLines {
 public:
  explicit LoopLines(std::size_t limit) : limit_(limit) {}
  // On the loop's thread. A line beyond the limit is dropped and counted.
  void Add(const spdlog::details::log_msg& msg);
  // The collector: writes what was added so far to `sink`; answers how many were dropped since
  // the last call.
  std::uint64_t WriteTo(spdlog::sinks::sink& sink, std::string_view logger_name);

 private:
  struct Record {
    spdlog::log_clock::time_point time;
    spdlog::level::level_enum level;
    std::size_t offset;  // of the payload in `text`
    std::size_t size;
  };
  struct Batch {
    std::vector<Record> records;
    std::string text;
  };

  const std::size_t limit_;
  std::mutex mutex_;
  Batch filling_;              // under mutex_
  std::uint64_t dropped_ = 0;  // under mutex_
  Batch writing_;              // the collector's alone
};

// The collector thread and the loops' buffers.
class Collector {
 public:
  // Lines go to `sink`; each loop holds at most `limit` lines not yet written, and the lines it
  // drops beyond are added to `dropped`.
  Collector(std::shared_ptr<spdlog::sinks::sink> sink, std::size_t limit,
            std::shared_ptr<std::atomic<std::uint64_t>> dropped, std::string logger_name);
  // Stop: writes out every buffer and stops the thread (also at destruction). Once called, no
  // loop line is collected any more.
  void Stop();
  ~Collector() { Stop(); }
  Collector(const Collector&) = delete;
  Collector& operator=(const Collector&) = delete;

  // This loop's buffer (made on its first line), or null on a thread that runs no loop.
  LoopLines* Here() const;
  // Writes out every loop's lines now (any thread).
  void Collect();

 private:
  // What a loop holds: its buffer, which the collector keeps after the loop has gone, to write
  // out its last lines.
  struct Held {
    std::shared_ptr<LoopLines> lines;
  };

  void Run();

  const std::shared_ptr<spdlog::sinks::sink> sink_;
  const std::size_t limit_;
  const std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  const std::string logger_name_;
  std::mutex buffers_mutex_;  // a loop's first line, and each collection
  std::vector<std::shared_ptr<LoopLines>> buffers_;
  std::unique_ptr<io::LoopLocal<Held>> held_;
  std::mutex collect_mutex_;  // one collection at a time
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

// The process-wide logger: a line of an event loop goes to its loop's buffer, any other line to
// `others` (the asynchronous logger of the other threads).
class LoopAwareLogger final : public spdlog::logger {
 public:
  LoopAwareLogger(std::string name, std::shared_ptr<spdlog::logger> others,
                  std::shared_ptr<Collector> loops);

  // Writes out the loops' lines and stops their collector; lines of loops go to `others` from
  // then on.
  void StopLoops();
  [[nodiscard]] const std::shared_ptr<spdlog::logger>& others() const { return others_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override;

 private:
  const std::shared_ptr<spdlog::logger> others_;
  const std::shared_ptr<Collector> loops_;
  std::atomic<bool> loops_stopped_{false};
};

}  // namespace fw::log
