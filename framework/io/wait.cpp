/*
 * Turns a wait into either a parked fiber or a blocked thread, as CanPark decides. Park suspends
 * the fiber, and either Wake or the timer makes it ready again. FdWait gathers epoll events in
 * seen_ and wakes its Parking when a wanted one comes; Completion carries a signal from another
 * thread to the fiber's loop through Post. The Parking objects here live on the waiting fiber's
 * stack, so pointers to them hold only while that wait lasts.
 */
#include "framework/io/wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace fw::io {

// False also on the loop's own stack, as in OnEvents or OnTimer: there is no fiber to suspend
// there, so a wait would block the whole loop.
bool CanPark() {
  return Fiber::Current() != nullptr && Loop::Current() != nullptr;
}

// ---- Parking

bool Parking::Park(Clock::time_point deadline) {
  loop_ = Loop::Current();
  fiber_ = Fiber::Current();
  state_ = State::kParked;
  if (deadline != kNoDeadline) loop_->Arm(*this, deadline);
  Fiber::Suspend();
  loop_->Disarm(*this);
  const bool woken = state_ == State::kWoken;
  state_ = State::kIdle;
  fiber_ = nullptr;
  return woken;
}

void Parking::Wake() {
  // The first of Wake and OnTimer changes the state and the other then returns at this check, so
  // the fiber is made ready once per parking.
  if (state_ != State::kParked) return;
  state_ = State::kWoken;
  loop_->Disarm(*this);
  loop_->Ready(fiber_);
}

void Parking::OnTimer() {
  if (state_ != State::kParked) return;
  state_ = State::kTimedOut;
  loop_->Ready(fiber_);
}

void SleepFor(Clock::duration duration) {
  if (duration <= Clock::duration::zero()) return;
  if (!CanPark()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  Parking parking;
  parking.Park(Loop::Current()->now() + duration);
}

// ---- FdWait

FdWait::FdWait(int fd) : fd_(fd) {
  Loop* loop = Loop::Current();
  if (loop == nullptr || fd < 0) return;
  handle_ = loop->Watch(fd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
  if (handle_ >= 0) loop_ = loop;
}

FdWait::~FdWait() {
  if (loop_ != nullptr) loop_->Unwatch(handle_, fd_);
}

void FdWait::OnEvents(std::uint32_t events) {
  // Kept even when nobody waits for it, since edge-triggered epoll may not report it again.
  // EPOLLOUT during a wait for input leaves the fiber parked, and a later wait for output returns
  // at once.
  seen_ |= events;
  if (parked_ != nullptr && (events & (want_ | EPOLLERR | EPOLLHUP)) != 0) parked_->Wake();
}

namespace {

unsigned ReadyOf(std::uint32_t events, unsigned want) {
  unsigned ready = 0;
  if ((events & (EPOLLERR | EPOLLHUP)) != 0) return want;
  if ((events & (EPOLLIN | EPOLLRDHUP)) != 0) ready |= FdWait::kRead;
  if ((events & EPOLLOUT) != 0) ready |= FdWait::kWrite;
  return ready & want;
}

std::uint32_t EpollOf(unsigned want) {
  std::uint32_t events = 0;
  if ((want & FdWait::kRead) != 0) events |= EPOLLIN | EPOLLRDHUP;
  if ((want & FdWait::kWrite) != 0) events |= EPOLLOUT;
  return events;
}

}  // namespace

unsigned FdWait::Wait(unsigned want, Clock::time_point deadline) {
  if (loop_ == nullptr || !CanPark() || Loop::Current() != loop_) {
    // A plain thread: poll.
    pollfd watch{};
    watch.fd = fd_;
    watch.events = static_cast<short>(((want & kRead) != 0 ? POLLIN : 0) |
                                      ((want & kWrite) != 0 ? POLLOUT : 0));
    for (;;) {
      // Worked out afresh after each interruption, so repeated signals do not stretch the
      // deadline.
      int timeout = -1;
      if (deadline != kNoDeadline) {
        const auto left = deadline - Clock::now();
        timeout = left <= Clock::duration::zero()
                      ? 0
                      : static_cast<int>(std::min<std::int64_t>(
                            std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1 << 30));
      }
      const int n = ::poll(&watch, 1, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return 0;
      unsigned ready = 0;
      if ((watch.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return want;
      if ((watch.revents & POLLIN) != 0) ready |= kRead;
      if ((watch.revents & POLLOUT) != 0) ready |= kWrite;
      return ready & want;
    }
  }
  // Edge-triggered: an event that came since the last wait is taken at once (the caller tried
  // its read or write before asking to wait; at worst it meets EAGAIN once more and waits).
  const std::uint32_t wanted = EpollOf(want);
  if (const unsigned ready = ReadyOf(seen_, want); ready != 0) {
    seen_ &= ~(wanted | EPOLLERR | EPOLLHUP);
    return ready;
  }
  Parking parking;
  parked_ = &parking;
  want_ = wanted;
  parking.Park(deadline);
  parked_ = nullptr;
  want_ = 0;
  // Park's result is not needed: a wanted event is recorded in seen_, and after a timeout none is
  // there, which gives 0.
  const unsigned ready = ReadyOf(seen_, want);
  seen_ &= ~(wanted | EPOLLERR | EPOLLHUP);
  return ready;
}

// ---- Completion

void Completion::Wait() {
  std::unique_lock lock(mutex_);
  if (done_) return;
  if (!CanPark()) {
    done_cv_.wait(lock, [this] { return done_; });
    return;
  }
  Parking parking;
  loop_ = Loop::Current();
  parked_ = &parking;
  // Released before parking: a Signal stuck on this mutex could never post the wake.
  lock.unlock();
  // Signal can only post to this loop, whose thread runs this fiber until it parks: the wake
  // is taken up after the fiber parked.
  parking.Park();
}

void Completion::Signal() {
  Parking* parked = nullptr;
  Loop* loop = nullptr;
  {
    std::lock_guard lock(mutex_);
    done_ = true;
    parked = std::exchange(parked_, nullptr);
    loop = loop_;
    // Notified under the lock: the waiting thread cannot return, and perhaps destroy this object,
    // until the lock is released.
    if (parked == nullptr) done_cv_.notify_all();
  }
  // Outside the lock: once the fiber resumes it may destroy this object.
  if (parked != nullptr) loop->Post([parked] { parked->Wake(); });
}

}  // namespace fw::io
