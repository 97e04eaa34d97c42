/*
 * Runs a thread's event loop over epoll, feeding socket events, expired timers, posted work,
 * parked fibers and deferred work through one turn after another. Within a turn the order is
 * fixed: events and the inbox, then timers, ready fibers and deferred work, so each stage can hand
 * work to a later one without another wait. Other threads reach the loop through a mutex-guarded
 * inbox and an eventfd that ends the wait; the remaining containers have no lock and rely on being
 * used from the loop's thread. Queues are swapped out before they are run, so work added meanwhile
 * goes into a fresh queue.
 */
#include "framework/io/loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <spdlog/spdlog.h>

namespace fw::io {
namespace {
thread_local Loop* current_loop = nullptr;
// Upper bound of events taken per turn; descriptors beyond it stay ready in the kernel and are
// reported by a later epoll_wait.
constexpr int kEvents = 256;
}  // namespace

Loop::Loop(int index, LoopOptions options) : index_(index), options_(options) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ >= 0 && wake_ >= 0) {
    epoll_event event{};
    event.events = EPOLLIN;
    // All ones marks the inbox's eventfd. Watch cannot produce this value, since its low half is a
    // non-negative int.
    event.data.u64 = std::numeric_limits<std::uint64_t>::max();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
  }
}

Loop::~Loop() {
  if (busy_ > 0) {
    // Their stacks hold objects that were never unwound: leaking them is safer than unmapping.
    spdlog::error("event loop {} ends with {} fibers still parked", index_, busy_);
  }
  idle_fibers_.clear();
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

Loop* Loop::Current() {
  return current_loop;
}

void Loop::Stop() {
  // Set before the write: a loop woken ahead of the flag could find it clear and go back to
  // waiting.
  stop_.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
}

bool Loop::Post(std::function<void()> work) {
  {
    std::lock_guard lock(inbox_mutex_);
    if (closed_) return false;
    inbox_.push_back(std::move(work));
    if (inbox_.size() > 1) return true;  // the loop has been woken for the first one already
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  return true;
}

int Loop::Watch(int fd, std::uint32_t events, Watcher* watcher) {
  int handle;
  if (!free_slots_.empty()) {
    handle = free_slots_.back();
    free_slots_.pop_back();
  } else {
    handle = static_cast<int>(slots_.size());
    slots_.push_back({});
  }
  Slot& slot = slots_[static_cast<std::size_t>(handle)];
  slot.watcher = watcher;
  epoll_event event{};
  event.events = events;
  // The slot's generation goes in the high half and its index in the low half: handle 3 at
  // generation 2 gives 0x0000000200000003. Dispatch compares the generation, so an event left over
  // from a slot's earlier use does not reach its new watcher.
  event.data.u64 = (std::uint64_t{slot.generation} << 32) | static_cast<std::uint32_t>(handle);
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
    slot.watcher = nullptr;
    ++slot.generation;
    free_slots_.push_back(handle);
    return -1;
  }
  return handle;
}

void Loop::Unwatch(int handle, int fd) {
  if (handle < 0) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  Slot& slot = slots_[static_cast<std::size_t>(handle)];
  slot.watcher = nullptr;
  ++slot.generation;  // events of this turn that name the old generation are dropped
  free_slots_.push_back(handle);
}

// ---- Timers: a binary heap of the armed timers by their time.

void Loop::HeapSwap(std::size_t a, std::size_t b) {
  std::swap(timers_[a], timers_[b]);
  timers_[a]->index_ = a;
  timers_[b]->index_ = b;
}

void Loop::HeapUp(std::size_t i) {
  while (i > 0) {
    const std::size_t parent = (i - 1) / 2;
    if (timers_[parent]->when_ <= timers_[i]->when_) break;
    HeapSwap(i, parent);
    i = parent;
  }
}

void Loop::HeapDown(std::size_t i) {
  for (;;) {
    const std::size_t left = 2 * i + 1;
    const std::size_t right = left + 1;
    std::size_t least = i;
    if (left < timers_.size() && timers_[left]->when_ < timers_[least]->when_) least = left;
    if (right < timers_.size() && timers_[right]->when_ < timers_[least]->when_) least = right;
    if (least == i) return;
    HeapSwap(i, least);
    i = least;
  }
}

void Loop::Arm(Timer& timer, Clock::time_point when) {
  if (timer.armed()) Disarm(timer);
  timer.when_ = when;
  timer.index_ = timers_.size();
  timers_.push_back(&timer);
  HeapUp(timer.index_);
}

void Loop::Disarm(Timer& timer) {
  if (!timer.armed()) return;
  const std::size_t i = timer.index_;
  const std::size_t last = timers_.size() - 1;
  if (i != last) HeapSwap(i, last);
  timers_.pop_back();
  timer.index_ = Timer::kUnarmed;
  if (i < timers_.size()) {
    // The timer moved into the hole comes from the end of the heap and may belong higher or lower.
    // With times 1, 10, 2, 11, 12, 3, removing the 11 puts 3 below 10, so it must rise. If it
    // rises, the parent that replaces it is already no later than its children and HeapDown stops
    // at once.
    HeapUp(i);
    HeapDown(i);
  }
}

void Loop::RunTimers() {
  while (!timers_.empty() && timers_.front()->when_ <= now_) {
    Timer* timer = timers_.front();
    // Disarmed before the call, so OnTimer may arm the same timer again; a new time at or before
    // now_ fires within this same loop.
    Disarm(*timer);
    timer->OnTimer();
  }
}

int Loop::TimeoutMs() const {
  if (!ready_.empty() || !deferred_.empty()) return 0;
  if (timers_.empty()) return -1;
  // Reads the clock afresh because now_ dates from the start of the turn. With 1.2 ms left the
  // result is 2; waits over a minute are cut to 60000 and worked out again next turn.
  const auto left = timers_.front()->when_ - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up: waking a little late is harmless, waking early only turns the loop once more.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 60'000));
}

// ---- Fibers

bool Loop::Spawn(Task* task) {
  std::unique_ptr<Fiber> fiber;
  if (!idle_fibers_.empty()) {
    fiber = std::move(idle_fibers_.back());
    idle_fibers_.pop_back();
  } else {
    fiber = std::make_unique<Fiber>(options_.stack_size);
    if (!fiber->ok()) return false;
  }
  ++busy_;
  Fiber* running = fiber.release();  // owned by its run until the task finishes
  running->Start(task);
  // A task that never parks has ended by now, so its Finished step runs before Spawn returns.
  if (running->idle()) Finish(running);
  return true;
}

void Loop::Finish(Fiber* fiber) {
  Task* task = fiber->finished_task();
  --busy_;
  // The task was read first because the fiber may be destroyed here. It joins the idle list before
  // Finished runs, so a Spawn made from there can reuse it; if the list is full, it is freed on
  // return.
  std::unique_ptr<Fiber> owned(fiber);
  if (idle_fibers_.size() < options_.idle_fibers) idle_fibers_.push_back(std::move(owned));
  if (task != nullptr) task->Finished();
}

void Loop::DropIdleFibers(std::size_t keep) {
  // The most recently used stay (their pages are the warmest); the oldest go.
  if (idle_fibers_.size() <= keep) return;
  const auto dropped = static_cast<std::ptrdiff_t>(idle_fibers_.size() - keep);
  idle_fibers_.erase(idle_fibers_.begin(), idle_fibers_.begin() + dropped);
}

void Loop::Ready(Fiber* fiber) {
  ready_.push_back(fiber);
}

void Loop::RunReady() {
  // Fibers made ready while these run wait for the next turn, after the sockets were looked at.
  resuming_.swap(ready_);
  for (Fiber* fiber : resuming_) {
    fiber->Resume();
    if (fiber->idle()) Finish(fiber);
  }
  resuming_.clear();
}

void Loop::Defer(Deferred& work) {
  if (work.queued_) return;
  work.queued_ = true;
  deferred_.push_back(&work);
}

void Loop::RunDeferred() {
  running_deferred_.swap(deferred_);
  for (Deferred* work : running_deferred_) {
    // Cleared before the call so the work can defer itself again; it then runs next turn, which
    // TimeoutMs starts without waiting.
    work->queued_ = false;
    work->RunDeferred();
  }
  running_deferred_.clear();
}

// ---- Loop-local objects

std::size_t Loop::NewLocalSlot() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void Loop::KeepLocal(std::size_t slot, std::weak_ptr<const void> owner, LocalPtr value) {
  // Expired entries are emptied but not erased, as the others are found by their position.
  for (LocalEntry& entry : locals_) {
    if (entry.value && entry.owner.expired()) entry.value.reset();
  }
  if (slot >= locals_.size()) locals_.resize(slot + 1);
  locals_[slot] = LocalEntry{std::move(owner), std::move(value)};
}

// ---- The turn

void Loop::DrainInbox() {
  std::uint64_t count = 0;
  // The counter is reset before the inbox is taken. The other way round, a Post between the two
  // steps would lose its wake-up, and later ones would skip theirs on seeing a non-empty inbox.
  [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
  {
    std::lock_guard lock(inbox_mutex_);
    draining_.swap(inbox_);
  }
  for (auto& work : draining_) work();
  draining_.clear();
}

void Loop::Dispatch(const epoll_event& event) {
  if (event.data.u64 == std::numeric_limits<std::uint64_t>::max()) {
    DrainInbox();
    return;
  }
  const auto handle = static_cast<std::uint32_t>(event.data.u64 & 0xffffffffu);
  const auto generation = static_cast<std::uint32_t>(event.data.u64 >> 32);
  if (handle >= slots_.size()) return;
  const Slot& slot = slots_[handle];
  if (slot.generation != generation || slot.watcher == nullptr) return;
  // The slot is not used after this call: OnEvents may call Watch, which can reallocate slots_.
  slot.watcher->OnEvents(event.events);
}

void Loop::Run() {
  current_loop = this;
  epoll_event events[kEvents];
  while (!stop_.load(std::memory_order_relaxed)) {
    const int n = ::epoll_wait(epoll_, events, kEvents, TimeoutMs());
    now_ = Clock::now();
    if (n < 0 && errno != EINTR) {
      spdlog::error("event loop {}: epoll_wait failed (errno {})", index_, errno);
      break;
    }
    for (int i = 0; i < n; ++i) Dispatch(events[i]);
    RunTimers();
    RunReady();
    RunDeferred();
  }
  {
    std::lock_guard lock(inbox_mutex_);
    // Set under the mutex, so a Post either got in earlier and is run by the drain below, or
    // returns false.
    closed_ = true;
  }
  // Work posted before the inbox closed still runs: it may hand back resources.
  DrainInbox();
  RunReady();
  RunDeferred();
  // Loop-local objects (connections of the pools) go on this thread, the latest owner's first.
  while (!locals_.empty()) locals_.pop_back();
  // Cleared last, so destructors of the loop-local objects still find this loop through Current.
  current_loop = nullptr;
}

}  // namespace fw::io
