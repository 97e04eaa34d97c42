#include "framework/http/transport/loop_server.h"

#include <malloc.h>

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "framework/http/transport/connection.h"

namespace fw::http::transport {

void WaitList::Append(Hook& hook, Clock::time_point since) {
  if (hook.linked) Remove(hook);
  hook.since = since;
  hook.prev = tail_;
  hook.next = nullptr;
  if (tail_ != nullptr) tail_->next = &hook;
  tail_ = &hook;
  if (head_ == nullptr) head_ = &hook;
  hook.linked = true;
}

void WaitList::Remove(Hook& hook) {
  if (!hook.linked) return;
  if (hook.prev != nullptr) hook.prev->next = hook.next;
  if (hook.next != nullptr) hook.next->prev = hook.prev;
  if (head_ == &hook) head_ = hook.next;
  if (tail_ == &hook) tail_ = hook.prev;
  hook.prev = hook.next = nullptr;
  hook.linked = false;
}

std::size_t ClearKeeping(std::string& text, std::size_t keep) {
  const std::size_t capacity = text.capacity();
  if (capacity > keep) {
    std::string().swap(text);
    return capacity;
  }
  text.clear();
  return 0;
}

LoopServer::LoopServer(Shared& shared, const Dispatcher& dispatcher, int index)
    : shared(shared),
      dispatcher(dispatcher),
      loop(index, io::LoopOptions{.stack_size = shared.options.stack_size}),
      metrics(shared.router),
      budget(shared.budget, shared.addresses),
      scratch(kReadChunk) {}

void LoopServer::Run() {
  loop.Arm(*this, Clock::now() + kSweepPeriod);
  loop.Run();
  // Whatever is still open when the loop ends.
  std::vector<Conn*> rest(conns.begin(), conns.end());
  conns.clear();
  for (Conn* conn : rest) delete conn;
}

const std::string& LoopServer::Date() {
  const std::time_t now = std::time(nullptr);
  if (now != date_second_) {
    date_second_ = now;
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    date_.assign(text, n);
  }
  return date_;
}

std::unique_ptr<Exchange> LoopServer::TakeExchange() {
  if (spares_.empty()) return std::make_unique<Exchange>();
  auto ex = std::move(spares_.back());
  spares_.pop_back();
  return ex;
}

void LoopServer::GiveExchange(std::unique_ptr<Exchange> ex) {
  static constexpr std::size_t kSpares = 64;
  if (spares_.size() >= kSpares) return;
  ex->state.Recycle();
  ClearKeeping(ex->head, kKeptHeadCapacity);
  ClearKeeping(ex->body, kKeptBodyCapacity);
  spares_.push_back(std::move(ex));
}

std::string LoopServer::NextRequestId() {
  return fmt::format("{}-{:012x}", shared.id_prefix,
                     (static_cast<std::uint64_t>(loop.index()) << 40) | next_request_++);
}

void LoopServer::Adopt(int fd, std::string peer, std::string address, AddressShare* share) {
  auto* conn = new Conn(*this, fd, std::move(peer), std::move(address), share);
  if (!conn->Watch()) {
    delete conn;
    return;
  }
  conns.insert(conn);
  if (stop_begun) conn->Close();
}

void LoopServer::Shed(std::size_t count) {
  const auto before = loop.now() - std::chrono::milliseconds(shared.options.shed_after_ms);
  std::vector<Conn*> chosen;
  for (WaitList::Hook* hook = waiting.head(); hook != nullptr && chosen.size() < count;
       hook = hook->next) {
    if (hook->since > before) break;  // the list is in order of waiting
    chosen.push_back(hook->owner);
  }
  for (Conn* conn : chosen) conn->Close();
}

void LoopServer::BeginStop(bool force) {
  stop_begun = true;
  force_close_ = force_close_ || force;
  std::vector<Conn*> closing;
  for (Conn* conn : conns) {
    if (conn->Idle() || (force && conn->Waiting())) closing.push_back(conn);
  }
  for (Conn* conn : closing) conn->Close();
  if (force) {
    // Connections still writing or draining go too; a running request closes when it is done.
    std::vector<Conn*> rest(conns.begin(), conns.end());
    for (Conn* conn : rest) conn->Close();
  }
}

// glibc keeps freed memory in its arenas for reuse: without this, the memory that the buffers of
// many large requests or answers took (an attack's connections, for one) would stay taken after
// they are gone. Large buffers freed on this loop since the last trim are handed back, at most
// once a second for the whole process (one trim covers every thread's arena).
void LoopServer::TrimMemory() {
  if (released_ < kTrimThreshold) return;
  const std::int64_t now = Clock::now().time_since_epoch().count();
  std::int64_t last = shared.trimmed_at.load();
  if (now - last < std::chrono::nanoseconds(std::chrono::seconds(1)).count()) return;
  if (!shared.trimmed_at.compare_exchange_strong(last, now)) return;
  released_ = 0;
  // The stacks of the fibers a burst made go too, and the buffers of its finished requests, but
  // for a few kept warm.
  loop.DropIdleFibers(kKeptAfterTrim);
  if (spares_.size() > kKeptAfterTrim) spares_.resize(kKeptAfterTrim);
  malloc_trim(0);
}

void LoopServer::OnTimer() {
  // Connections that waited too long for a request (idle ones, slow senders) are closed.
  const auto limit = loop.now() - std::chrono::milliseconds(shared.options.read_timeout_ms);
  std::vector<Conn*> late;
  for (WaitList::Hook* hook = waiting.head(); hook != nullptr && hook->since <= limit;
       hook = hook->next) {
    late.push_back(hook->owner);
  }
  // Answers the client has not taken for the write stall bound: closed, their bytes go back.
  const auto stalled = loop.now() - std::chrono::milliseconds(shared.options.write_stall_ms);
  for (WaitList::Hook* hook = writing.head(); hook != nullptr && hook->since <= stalled;
       hook = hook->next) {
    late.push_back(hook->owner);
  }
  for (Conn* conn : late) conn->Close();
  if (stop_begun) BeginStop(force_close_);
  TrimMemory();
  loop.Arm(*this, loop.now() + kSweepPeriod);
}

}  // namespace fw::http::transport
