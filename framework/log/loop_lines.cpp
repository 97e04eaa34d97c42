#include "framework/log/loop_lines.h"

#include <utility>

namespace fw::log {
namespace {

// How long a line of a loop waits in its buffer at most before it is written.
constexpr std::chrono::milliseconds kCollectEvery{20};

}  // namespace

void LoopLines::Add(const spdlog::details::log_msg& msg) {
  std::lock_guard lock(mutex_);
  if (filling_.records.size() >= limit_) {
    ++dropped_;
    return;
  }
  filling_.records.push_back({msg.time, msg.level, filling_.text.size(), msg.payload.size()});
  filling_.text.append(msg.payload.data(), msg.payload.size());
}

std::uint64_t LoopLines::WriteTo(spdlog::sinks::sink& sink, std::string_view logger_name) {
  std::uint64_t dropped = 0;
  {
    std::lock_guard lock(mutex_);
    std::swap(filling_, writing_);
    dropped = std::exchange(dropped_, 0);
  }
  bool flush = false;
  for (const Record& record : writing_.records) {
    const spdlog::details::log_msg msg(
        record.time, spdlog::source_loc{}, logger_name, record.level,
        std::string_view(writing_.text).substr(record.offset, record.size));
    sink.log(msg);
    flush = flush || record.level >= spdlog::level::warn;
  }
  if (flush) sink.flush();  // as every other warning or error line is
  writing_.records.clear();
  writing_.text.clear();
  return dropped;
}

Collector::Collector(std::shared_ptr<spdlog::sinks::sink> sink, std::size_t limit,
                     std::shared_ptr<std::atomic<std::uint64_t>> dropped, std::string logger_name)
    : sink_(std::move(sink)),
      limit_(limit),
      dropped_(std::move(dropped)),
      logger_name_(std::move(logger_name)) {
  held_ = std::make_unique<io::LoopLocal<Held>>([this] {
    auto made = std::make_unique<Held>(Held{std::make_shared<LoopLines>(limit_)});
    std::lock_guard lock(buffers_mutex_);
    buffers_.push_back(made->lines);
    return made;
  });
  thread_ = std::thread([this] { Run(); });
}

void Collector::Stop() {
  {
    std::lock_guard lock(stop_mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (thread_.joinable()) thread_.join();
  Collect();
}

LoopLines* Collector::Here() const {
  Held* held = held_->Current();
  return held != nullptr ? held->lines.get() : nullptr;
}

void Collector::Collect() {
  std::lock_guard collecting(collect_mutex_);
  std::vector<std::shared_ptr<LoopLines>> buffers;
  {
    std::lock_guard lock(buffers_mutex_);
    buffers = buffers_;
    // A buffer the collector alone holds belongs to a loop that has ended: written out below
    // for the last time.
    std::erase_if(buffers_, [](const auto& lines) { return lines.use_count() <= 2; });
  }
  for (const auto& lines : buffers) dropped_->fetch_add(lines->WriteTo(*sink_, logger_name_));
}

void Collector::Run() {
  std::unique_lock lock(stop_mutex_);
  while (!stop_cv_.wait_for(lock, kCollectEvery, [this] { return stopping_; })) {
    lock.unlock();
    Collect();
    lock.lock();
  }
}

LoopAwareLogger::LoopAwareLogger(std::string name, std::shared_ptr<spdlog::logger> others,
                                 std::shared_ptr<Collector> loops)
    : spdlog::logger(std::move(name), others->sinks().begin(), others->sinks().end()),
      others_(std::move(others)),
      loops_(std::move(loops)) {}

void LoopAwareLogger::sink_it_(const spdlog::details::log_msg& msg) {
  // Sinks added beside the first (a test's watch of the log): told at once, on the thread
  // that logs.
  for (std::size_t i = 1; i < sinks_.size(); ++i) sinks_[i]->log(msg);
  if (!loops_stopped_.load(std::memory_order_relaxed)) {
    if (LoopLines* lines = loops_->Here()) {
      lines->Add(msg);
      return;
    }
  }
  others_->log(msg.time, msg.source, msg.level, msg.payload);
}

void LoopAwareLogger::flush_() {
  if (!loops_stopped_.load()) loops_->Collect();
  others_->flush();
}

void LoopAwareLogger::StopLoops() {
  loops_stopped_.store(true);
  loops_->Stop();  // writes out what the loops left
}

}  // namespace fw::log
