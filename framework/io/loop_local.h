// One object of each event loop's own, of a type the owner names: a loop's database
// connections, its Redis connection. The object is made on the loop's thread when first asked
// for there, used only by that loop and destroyed with it (on its thread), so no lock guards it.
//
// Each LoopLocal takes a slot number of its own, never given to another, and every loop keeps
// its objects in a table indexed by it: finding a loop's object is one index, and a new owner at
// the address of an old one never meets the old owner's object.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

#include "framework/io/loop.h"

namespace fw::io {

template <class T>
class LoopLocal {
 public:
  using Make = std::function<std::unique_ptr<T>()>;

  // `make` builds a loop's object on that loop's thread; it may capture the owner, which must
  // then outlive the loops that use it.
  explicit LoopLocal(Make make) : make_(std::move(make)) {}
  LoopLocal(const LoopLocal&) = delete;
  LoopLocal& operator=(const LoopLocal&) = delete;

  // The object of the loop running on this thread (made now on its first use there), or null
  // on a thread that runs no loop.
  T* Current() const {
    Loop* loop = Loop::Current();
    if (loop == nullptr) return nullptr;
    void* held = loop->LocalAt(slot_);
    if (held == nullptr) {
      std::unique_ptr<T> made = make_();
      held = made.get();
      loop->KeepLocal(slot_, alive_,
                      Loop::LocalPtr(made.release(), [](void* p) { delete static_cast<T*>(p); }));
    }
    return static_cast<T*>(held);
  }

 private:
  const std::size_t slot_ = Loop::NewLocalSlot();
  // Expires with this LoopLocal: a loop then drops the object when it next makes one.
  const std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
  const Make make_;
};

}  // namespace fw::io
