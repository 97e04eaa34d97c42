/*
 * Maps a guarded stack for each fiber and switches between it and the thread's own stack. Start
 * stores a task and jumps in; Entry runs it inside an endless loop, marks it finished and jumps
 * out, so the next Start carries on within that same loop. SwitchIn and SwitchOut each save the
 * context that the jump hands back, because a saved context is good for one jump only.
 */
#include "framework/io/fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include <spdlog/spdlog.h>
#include <boost/context/detail/fcontext.hpp>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define FW_IO_ASAN 1
#endif

namespace fw::io {
namespace ctx = boost::context::detail;

namespace {
thread_local Fiber* current_fiber = nullptr;

std::size_t PageSize() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}
}  // namespace

Stack::Stack(std::size_t size) {
  const std::size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288. Protection works on whole
  // pages, so the guard ends exactly where the usable part starts.
  size_ = (size + page - 1) / page * page;
  guard_ = page;
  void* mapped = ::mmap(nullptr, size_ + guard_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return;
  if (::mprotect(mapped, guard_, PROT_NONE) != 0) {
    ::munmap(mapped, size_ + guard_);
    return;
  }
  base_ = mapped;
}

Stack::~Stack() {
  if (base_ == nullptr) return;
#if defined(FW_IO_ASAN)
  // Frames that ran here left poisoned red zones in the shadow memory; the next mapping at this
  // address must not inherit them.
  ASAN_UNPOISON_MEMORY_REGION(bottom(), size_);
#endif
  ::munmap(base_, size_ + guard_);
}

struct FiberAccess {
  static void Entry(ctx::transfer_t from) {
    auto* fiber = static_cast<Fiber*>(from.data);
    fiber->caller_ = from.fctx;
#if defined(FW_IO_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, &fiber->caller_bottom_, &fiber->caller_size_);
#endif
    for (;;) {
      try {
        fiber->task_->Run();
      } catch (const std::exception& e) {
        // Tasks catch their own failures; one that escapes would otherwise unwind off the stack.
        spdlog::error("a fiber's task failed: {}", e.what());
      } catch (...) {
        spdlog::error("a fiber's task failed with an unknown exception");
      }
      // Kept apart from task_: clearing task_ makes idle() true after the switch, while the loop
      // still needs the task for its Finished step.
      fiber->finished_ = fiber->task_;
      fiber->task_ = nullptr;
      fiber->SwitchOut();
    }
  }
};

Fiber::Fiber(std::size_t stack_size) : stack_(stack_size) {
  if (!stack_.ok()) return;
  // Nothing runs yet: the first jump enters Entry. The top address is passed because the stack
  // grows down.
  context_ = ctx::make_fcontext(stack_.top(), stack_.size(), &FiberAccess::Entry);
}

Fiber::~Fiber() = default;

Fiber* Fiber::Current() {
  return current_fiber;
}

void Fiber::Start(Task* task) {
  task_ = task;
  SwitchIn();
}

void Fiber::Resume() {
  SwitchIn();
}

void Fiber::Suspend() {
  Fiber* fiber = current_fiber;
  if (fiber == nullptr) std::abort();  // only a fiber can suspend
  fiber->SwitchOut();
}

void Fiber::SwitchIn() {
  // Put back after the jump, so that Current() names this fiber only while it runs.
  Fiber* const previous = current_fiber;
  current_fiber = this;
#if defined(FW_IO_ASAN)
  void* fake = nullptr;
  __sanitizer_start_switch_fiber(&fake, stack_.bottom(), stack_.size());
#endif
  const ctx::transfer_t back = ctx::jump_fcontext(context_, this);
#if defined(FW_IO_ASAN)
  __sanitizer_finish_switch_fiber(fake, nullptr, nullptr);
#endif
  context_ = back.fctx;
  current_fiber = previous;
}

void Fiber::SwitchOut() {
#if defined(FW_IO_ASAN)
  __sanitizer_start_switch_fiber(&fake_stack_, caller_bottom_, caller_size_);
#endif
  const ctx::transfer_t back = ctx::jump_fcontext(caller_, nullptr);
#if defined(FW_IO_ASAN)
  __sanitizer_finish_switch_fiber(fake_stack_, &caller_bottom_, &caller_size_);
#endif
  caller_ = back.fctx;
}

}  // namespace fw::io
