// Fibers: stackful coroutines that a loop thread switches between, so that code written as
// plain sequential calls (services, units of work, the data-access API) can wait for a socket,
// a timer or another thread without holding the thread. A fiber runs one task at a time and is
// reused for the next; it never moves to another thread.
//
// Switching is Boost.Context's fcontext (a few instructions, no system call). Each fiber has a
// stack of its own, mapped with a guard page below it, so an overflow faults at once instead of
// writing over other memory. Under AddressSanitizer every switch is announced to it, so it
// knows which stack is running.
#pragma once

#include <cstddef>

namespace fw::io {

// A fiber's stack: `size` usable bytes and one inaccessible page below them.
class Stack {
 public:
  explicit Stack(std::size_t size);
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  [[nodiscard]] bool ok() const { return base_ != nullptr; }
  // Lowest usable address and the usable size.
  [[nodiscard]] void* bottom() const { return static_cast<char*>(base_) + guard_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] void* top() const { return static_cast<char*>(bottom()) + size_; }

 private:
  void* base_ = nullptr;
  std::size_t guard_ = 0;
  std::size_t size_ = 0;
};

// What a fiber runs. `Run` runs on the fiber's stack; `Finished` runs on the loop's own stack
// once the fiber is parked again, so it may start further work or destroy what `Run` used.
class Task {
 public:
  virtual ~Task() = default;
  virtual void Run() = 0;
  virtual void Finished() {}
};

class Fiber {
 public:
  // Made on the thread that will run it.
  explicit Fiber(std::size_t stack_size);
  ~Fiber();
  Fiber(const Fiber&) = delete;
  Fiber& operator=(const Fiber&) = delete;

  [[nodiscard]] bool ok() const { return stack_.ok() && context_ != nullptr; }

  // From the thread's own stack: gives the fiber `task` and switches to it. Returns when the
  // fiber suspends or its task ends (`idle()` then tells which).
  void Start(Task* task);
  // From the thread's own stack: switches back into a suspended fiber.
  void Resume();
  // From inside the fiber: switches back to whoever resumed it.
  static void Suspend();
  // The fiber running on this thread, or null on the thread's own stack.
  static Fiber* Current();

  [[nodiscard]] bool idle() const { return task_ == nullptr; }
  // The task whose run ended last (for its Finished step).
  [[nodiscard]] Task* finished_task() const { return finished_; }

 private:
  friend struct FiberAccess;
  void SwitchIn();
  void SwitchOut();

  Stack stack_;
  void* context_ = nullptr;  // where the fiber resumes
  void* caller_ = nullptr;   // where it returns to when it suspends
  Task* task_ = nullptr;
  Task* finished_ = nullptr;
  // AddressSanitizer's bookkeeping of the stacks switched between.
  void* fake_stack_ = nullptr;
  const void* caller_bottom_ = nullptr;
  std::size_t caller_size_ = 0;
};

}  // namespace fw::io
