// The transport: HTTP/1.1 on per-core event loops.
//
// An acceptor thread accepts connections and hands each to the loop that has the fewest; from
// then on the connection belongs to that loop alone. The loop reads it (epoll, edge-triggered),
// parses each request with http_parser as its bytes arrive, checking every limit on the way,
// runs the request's whole chain on a fiber of its own and writes the answer. A request that
// waits for the database, Redis or a password hash parks its fiber; the loop goes on with its
// other connections meanwhile. Nothing on the way of a request takes a lock shared with another
// loop: each loop has its own connections to the database and Redis, its own counters and its
// own share of the bytes budget.
//
// Bounds: a body over `body_limit` is answered 413 as soon as it is known to be too large;
// bytes held for requests count against `queue_bytes_limit` from their first byte, and those of
// answers until the client took them, each client address within its share; open connections
// count against `max_connections` and, per client address, against
// `max_connections_per_address`; requests running on one loop against `max_in_flight`. The
// framing of every request is checked strictly (framing.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>
#include <http_parser.h>
#include <spdlog/spdlog.h>

#include "framework/core/text.h"
#include "framework/http/framing.h"
#include "framework/http/metrics.h"
#include "framework/http/multipart_form.h"
#include "framework/http/openapi.h"
#include "framework/http/request_builder.h"
#include "framework/http/server.h"
#include "framework/io/loop.h"

namespace fw::http {
namespace {

using Clock = std::chrono::steady_clock;

// Limits of the request head: 414 / 431 beyond them.
constexpr std::size_t kUrlLimit = 8 * 1024;
constexpr std::size_t kFieldLimit = 16 * 1024;
constexpr std::size_t kFieldCount = 100;
// Buffers at least this large count as large: once their memory is freed, it is handed back to
// the system (LoopServer::TrimMemory).
constexpr std::size_t kTrimThreshold = 256 * 1024;
// Bytes read from a socket at once (into the loop's own buffer).
constexpr std::size_t kReadChunk = 64 * 1024;
// After a refusal, what the client still sends is read and dropped up to this much, so that
// the answer is not lost to a reset.
constexpr std::size_t kDrainLimit = 1024 * 1024;
// At the connection limit, only connections that have waited this long for a request are shut
// to make room (a client just let in has time to send its request).
constexpr auto kShedMinWait = std::chrono::milliseconds(1500);
constexpr auto kSweepPeriod = std::chrono::milliseconds(200);
// Finished fibers and request buffers a loop keeps once it hands memory back
// (LoopServer::TrimMemory).
constexpr std::size_t kKeptAfterTrim = 4;
// One client address holds at most this fraction (1/16) of the connection limit.
constexpr std::size_t kAddressShareOfConnections = 16;

std::string_view Reason(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool IsOperationsPath(std::string_view path) {
  return path == "/livez" || path == "/readyz" || path == "/metrics" || path == "/api.json";
}

std::string_view TrimView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// ---- What every loop shares: read-only after Start, apart from the atomics

// What one client address holds: its open connections (taken at accept and given back at
// close, under the mutex of Addresses) and the bytes of its requests and unsent answers (taken
// and given back by any loop, without a lock).
struct AddressShare {
  std::size_t connections = 0;
  std::atomic<std::size_t> bytes{0};
  std::atomic<std::size_t> running{0};  // its requests running now, on any loop
};

// The client addresses with open connections. An address may hold at most `connection_limit`
// connections, `bytes_limit` bytes of the budget and `running_limit` requests running at once
// (0: no bound); the addresses in `unlimited` (the balancers in front) are bound by none.
class Addresses {
 public:
  void Configure(std::size_t connection_limit, std::size_t bytes_limit, std::size_t running_limit,
                 const std::vector<std::string>& unlimited) {
    connection_limit_ = connection_limit;
    bytes_limit_ = bytes_limit;
    running_limit_ = running_limit;
    unlimited_.insert(unlimited.begin(), unlimited.end());
  }
  // A new connection of `address`: false when the address is at its limit; else its share
  // (null when it has no bounds), to be given back with Leave.
  bool Enter(const std::string& address, AddressShare*& share) {
    share = nullptr;
    if ((connection_limit_ == 0 && bytes_limit_ == 0 && running_limit_ == 0) ||
        unlimited_.contains(address)) {
      return true;
    }
    std::lock_guard lock(mutex_);
    AddressShare& entry = shares_[address];
    if (connection_limit_ > 0 && entry.connections >= connection_limit_) {
      if (entry.connections == 0) shares_.erase(address);
      return false;
    }
    ++entry.connections;
    share = &entry;  // nodes of the map stay where they are until erased
    return true;
  }
  void Leave(const std::string& address, AddressShare* share) {
    if (share == nullptr) return;
    std::lock_guard lock(mutex_);
    if (--share->connections == 0) shares_.erase(address);
  }
  [[nodiscard]] std::size_t bytes_limit() const { return bytes_limit_; }
  // One more request of the address runs: false (nothing counted) when it runs its limit
  // already. Any loop, no lock.
  bool StartRunning(AddressShare* share) const {
    if (share == nullptr || running_limit_ == 0) return true;
    if (share->running.fetch_add(1, std::memory_order_relaxed) >= running_limit_) {
      share->running.fetch_sub(1, std::memory_order_relaxed);
      return false;
    }
    return true;
  }
  void StopRunning(AddressShare* share) const {
    if (share == nullptr || running_limit_ == 0) return;
    share->running.fetch_sub(1, std::memory_order_relaxed);
  }

 private:
  std::size_t connection_limit_ = 0;
  std::size_t bytes_limit_ = 0;
  std::size_t running_limit_ = 0;
  std::unordered_set<std::string> unlimited_;
  std::mutex mutex_;
  std::unordered_map<std::string, AddressShare> shares_;
};

struct Shared {
  Shared(ServerOptions opts, Router r) : options(std::move(opts)), router(std::move(r)) {
    router.Seal();
    openapi = OpenApiDocument(router).dump(-1, ' ', false,
                                           nlohmann::ordered_json::error_handler_t::replace);
    std::random_device random;
    id_prefix = fmt::format("{:08x}", random());
  }

  bool Ready() const {
    if (draining.load()) return false;
    if (!options.ready) return true;
    const std::int64_t at = ready_at.load();
    if (at == 0 || !ready_ok.load()) return false;
    const auto age = Clock::now().time_since_epoch() - std::chrono::nanoseconds(at);
    return age <= std::chrono::milliseconds(options.ready_interval_ms + options.ready_timeout_ms);
  }
  const char* ReadyText(bool ready) const {
    if (ready) return "ready";
    return draining.load() ? "stopping" : "not ready";
  }

  ServerOptions options;
  Router router;
  std::string openapi;
  std::string id_prefix;
  std::size_t max_connections = 0;  // the effective limit (after the open-file limit)
  std::size_t budget_chunk = 64 * 1024;

  std::atomic<bool> stopping{false};
  // Drain before stop: /readyz answers 503 while every request is still served, so the
  // balancer takes the process out before its listener closes.
  std::atomic<bool> draining{false};
  std::atomic<std::size_t> open{0};           // open connections of every loop
  std::atomic<std::size_t> granted_bytes{0};  // of queue_bytes_limit, granted to the loops
  std::atomic<bool> ready_ok{false};
  std::atomic<std::int64_t> ready_at{0};
  std::atomic<std::int64_t> trimmed_at{0};  // when freed memory was last handed back (steady)
  Addresses addresses;
};

// One loop's share of the bytes budget. Bytes are taken from the shared budget in chunks and
// given back when well below, so most requests never touch the shared counter. Bytes are also
// counted against the share of the client address they belong to, when it has one.
class Budget {
 public:
  explicit Budget(Shared& shared) : shared_(shared) {}
  ~Budget() {
    if (granted_ > 0) shared_.granted_bytes.fetch_sub(granted_);
  }
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  bool Take(std::size_t bytes, AddressShare* share) {
    // An address that holds nothing may always take what one request or answer needs.
    const std::size_t share_limit = shared_.addresses.bytes_limit();
    if (share != nullptr && share_limit > 0) {
      const std::size_t before = share->bytes.fetch_add(bytes, std::memory_order_relaxed);
      if (before > 0 && before + bytes > share_limit) {
        share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
        return false;
      }
    }
    if (held_ + bytes > granted_) {
      const std::size_t chunk = shared_.budget_chunk;
      const std::size_t need = (held_ + bytes - granted_ + chunk - 1) / chunk * chunk;
      const std::size_t before = shared_.granted_bytes.fetch_add(need);
      if (before + need > shared_.options.queue_bytes_limit) {
        shared_.granted_bytes.fetch_sub(need);
        if (share != nullptr && share_limit > 0) {
          share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
        }
        return false;
      }
      granted_ += need;
    }
    held_ += bytes;
    return true;
  }
  void Give(std::size_t bytes, AddressShare* share) {
    if (bytes == 0) return;
    if (share != nullptr && shared_.addresses.bytes_limit() > 0) {
      share->bytes.fetch_sub(bytes, std::memory_order_relaxed);
    }
    held_ -= std::min(bytes, held_);
    const std::size_t chunk = shared_.budget_chunk;
    if (granted_ - held_ > 2 * chunk) {
      const std::size_t back = (granted_ - held_ - chunk) / chunk * chunk;
      shared_.granted_bytes.fetch_sub(back);
      granted_ -= back;
    }
  }

 private:
  Shared& shared_;
  std::size_t granted_ = 0;
  std::size_t held_ = 0;
};

class Conn;

// The buffers of one request and its answer.
struct Exchange {
  RequestState state;
  std::string head;  // status line and header fields of the answer
  std::string body;  // the answer's body while it is written
};

// Connections of a loop in the order they began to wait for a request.
class WaitList {
 public:
  struct Hook {
    Conn* owner = nullptr;
    Hook* prev = nullptr;
    Hook* next = nullptr;
    bool linked = false;
    Clock::time_point since{};
  };
  void Append(Hook& hook, Clock::time_point since) {
    if (hook.linked) Remove(hook);
    hook.since = since;
    hook.prev = tail_;
    hook.next = nullptr;
    if (tail_ != nullptr) tail_->next = &hook;
    tail_ = &hook;
    if (head_ == nullptr) head_ = &hook;
    hook.linked = true;
  }
  void Remove(Hook& hook) {
    if (!hook.linked) return;
    if (hook.prev != nullptr) hook.prev->next = hook.next;
    if (hook.next != nullptr) hook.next->prev = hook.prev;
    if (head_ == &hook) head_ = hook.next;
    if (tail_ == &hook) tail_ = hook.prev;
    hook.prev = hook.next = nullptr;
    hook.linked = false;
  }
  [[nodiscard]] Hook* head() const { return head_; }

 private:
  Hook* head_ = nullptr;
  Hook* tail_ = nullptr;
};

// ---- One event loop and its connections

class LoopServer final : public io::Timer {
 public:
  LoopServer(Shared& shared, int index)
      : shared(shared),
        loop(index, io::LoopOptions{.stack_size = shared.options.stack_size}),
        metrics(shared.router),
        budget(shared),
        scratch(kReadChunk) {}

  void Run();
  void Adopt(int fd, std::string peer, std::string address, AddressShare* share);
  // Closes the connections that have waited longest for a request (at least kShedMinWait).
  void Shed(std::size_t count);
  // Stop: closes the connections that wait for a request with nothing received yet; the
  // others close after their answer. With `force`, every connection not running a request.
  void BeginStop(bool force);
  void OnTimer() override;
  void TrimMemory();
  const std::string& Date();
  std::unique_ptr<Exchange> TakeExchange() {
    if (spares.empty()) return std::make_unique<Exchange>();
    auto ex = std::move(spares.back());
    spares.pop_back();
    return ex;
  }
  void GiveExchange(std::unique_ptr<Exchange> ex) {
    static constexpr std::size_t kSpares = 64;
    if (spares.size() >= kSpares) return;
    ex->state.Recycle();
    if (ex->head.capacity() > 4096) std::string().swap(ex->head);
    ex->head.clear();
    if (ex->body.capacity() > 64 * 1024) std::string().swap(ex->body);
    ex->body.clear();
    spares.push_back(std::move(ex));
  }
  // Large buffers were freed (a sweep hands their memory back to the system).
  void Released(std::size_t bytes) { released += bytes; }
  std::string NextRequestId() {
    return fmt::format("{}-{:012x}", shared.id_prefix,
                       (static_cast<std::uint64_t>(loop.index()) << 40) | next_request++);
  }

  Shared& shared;
  io::Loop loop;
  Metrics metrics;
  Budget budget;
  std::vector<char> scratch;  // every read of this loop lands here first
  WaitList waiting;           // connections waiting for (the rest of) a request, longest first
  WaitList writing;  // answers stalled because the client does not read them, longest first
  std::unordered_set<Conn*> conns;
  std::vector<std::unique_ptr<Exchange>> spares;  // buffers of finished requests, for the next
  std::thread thread;
  bool stop_begun = false;
  bool force_close = false;
  std::uint64_t next_request = 0;
  std::size_t released = 0;  // bytes of large buffers freed since memory was last trimmed
  std::time_t date_second = 0;
  std::string date;
  // Read by the acceptor and Stop.
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> running{0};
};

class Conn final : public io::Watcher, public io::Task, public io::Deferred {
 public:
  Conn(LoopServer& server, int fd, std::string peer, std::string address, AddressShare* share)
      : server_(server),
        fd_(fd),
        peer_(std::move(peer)),
        address_(std::move(address)),
        share_(share) {
    hook_.owner = this;
    write_hook_.owner = this;
    http_parser_init(&parser_, HTTP_REQUEST);
    parser_.data = this;
    ResetMessage();
  }
  ~Conn() override {
    if (ex_) {
      const std::size_t held = ex_->body.capacity() + ex_->state.request.body.capacity() +
                               ex_->state.response.body.capacity();
      if (held >= kTrimThreshold) server_.Released(held);
    }
    server_.waiting.Remove(hook_);
    server_.writing.Remove(write_hook_);
    if (handle_ >= 0) server_.loop.Unwatch(handle_, fd_);
    if (fd_ >= 0) ::close(fd_);
    server_.budget.Give(charged_, share_);
    server_.shared.addresses.Leave(address_, share_);
    server_.shared.open.fetch_sub(1);
    server_.connections.fetch_sub(1, std::memory_order_relaxed);
  }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool Watch() {
    handle_ = server_.loop.Watch(fd_, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
    if (handle_ < 0) return false;
    WaitForRequest();
    return true;
  }

  // No request of this connection has begun to arrive (an idle keep-alive connection).
  [[nodiscard]] bool Idle() const {
    return phase_ == Phase::kWaiting && message_bytes_ == 0 && pending_.empty();
  }
  [[nodiscard]] bool Waiting() const { return phase_ == Phase::kWaiting; }

  // Shuts the connection now (a running request keeps its fiber; it closes when done).
  void Close() {
    if (phase_ == Phase::kRunning) {
      close_after_ = true;
      return;
    }
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    server_.waiting.Remove(hook_);
    server_.writing.Remove(write_hook_);
    server_.conns.erase(this);
    // Destroyed at the end of the turn: events of this turn may still name it.
    server_.loop.Defer(*this);
  }

  void OnEvents(std::uint32_t events) override {
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) readable_ = true;
    if ((events & (EPOLLHUP | EPOLLERR)) != 0) peer_gone_ = true;
    switch (phase_) {
      case Phase::kWaiting:
        if (readable_) ReadRequest();
        break;
      case Phase::kWriting:
        if ((events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) != 0) Write();
        break;
      case Phase::kDraining:
        if (readable_) Drain();
        break;
      case Phase::kRunning:
      case Phase::kClosed:
        break;  // read once the answer is out
    }
  }

  // Continues with the bytes already here once an answer is written.
  void RunDeferred() override {
    if (phase_ == Phase::kClosed) {
      delete this;
      return;
    }
    if (phase_ == Phase::kWaiting) ReadRequest();
  }

  void Run() override;       // on the fiber: the request's chain
  void Finished() override;  // on the loop's stack: the answer goes out

 private:
  enum class Phase { kWaiting, kRunning, kWriting, kDraining, kClosed };

  void WaitForRequest() {
    phase_ = Phase::kWaiting;
    server_.waiting.Append(hook_, server_.loop.now());
  }

  // The buffers of a request, from its first byte until its answer is out; taken from the
  // loop's spares and given back, so an idle connection holds none and a busy one reuses them.
  void TakeExchange() {
    if (!ex_) ex_ = server_.TakeExchange();
  }
  void GiveExchangeBack() {
    if (ex_ && pending_.empty() && message_bytes_ == 0) server_.GiveExchange(std::move(ex_));
  }

  void ResetMessage() {
    if (ex_) ex_->state.Recycle();
    url_.clear();
    message_bytes_ = 0;
    field_ = 0;
    fields_ = 0;
    body_ = 0;
    last_was_value_ = true;
    refusal_ = 0;
    refusal_what_.clear();
    complete_ = false;
    header_ = nullptr;
  }

  // Reads and parses until a request is complete, the socket has nothing more, or a limit is
  // broken.
  void ReadRequest() {
    for (;;) {
      if (!pending_.empty()) {
        TakeExchange();
        const std::size_t used = Feed(pending_.data(), pending_.size());
        pending_.erase(0, used);
        if (complete_ || refusal_ != 0) break;
        if (!pending_.empty()) break;  // the parser wants no more of these (an upgrade)
        continue;
      }
      if (!readable_) return;
      const ssize_t n = ::recv(fd_, server_.scratch.data(), server_.scratch.size(), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          readable_ = false;
          return;
        }
        Close();
        return;
      }
      if (n == 0) {  // the client is done (mid-request or between requests): nothing to answer
        Close();
        return;
      }
      const auto size = static_cast<std::size_t>(n);
      if (size < server_.scratch.size()) readable_ = false;  // drained: the next edge says more
      if (!Charge(size)) {
        Refuse(503, "too many request bytes are held");
        return;
      }
      TakeExchange();
      const std::size_t used = Feed(server_.scratch.data(), size);
      if (used < size) pending_.append(server_.scratch.data() + used, size - used);
      if (complete_ || refusal_ != 0) break;
      if (used < size) break;
    }
    if (refusal_ != 0) {
      Refuse(refusal_, refusal_what_);
      return;
    }
    if (complete_) StartRequest();
  }

  // Parses `size` bytes of the current request; returns how many it took.
  std::size_t Feed(const char* data, std::size_t size) {
    http_parser_pause(&parser_, 0);
    const std::size_t used = http_parser_execute(&parser_, &Callbacks(), data, size);
    message_bytes_ += used;
    const auto error = HTTP_PARSER_ERRNO(&parser_);
    if (error == HPE_PAUSED) {
      complete_ = true;
    } else if (error != HPE_OK && refusal_ == 0) {
      refusal_ = error == HPE_HEADER_OVERFLOW                                            ? 431
                 : error == HPE_INVALID_METHOD || error == HPE_INVALID_TRANSFER_ENCODING ? 501
                                                                                         : 400;
      refusal_what_ = http_errno_description(error);
    }
    // The parser is lenient where a proxy may not be: the same bytes, judged strictly. A message
    // the parser finished where the strict reading did not is refused too.
    if (refusal_ == 0) {
      const char* fault = framing_.Feed(std::string_view(data, used));
      if (fault == nullptr && complete_ && !framing_.at_message_start()) {
        fault = "the message ends elsewhere than its framing says";
      }
      if (fault != nullptr) {
        refusal_ = 400;
        refusal_what_ = fault;
      }
    }
    return used;
  }

  // A broken limit, from a parser callback: parsing stops and the request is refused.
  int Limit(int status, std::string what) {
    refusal_ = status;
    refusal_what_ = std::move(what);
    return -1;
  }

  // The callbacks of the parser: the request is built as its bytes come, every limit checked.
  static Conn& Of(http_parser* parser) { return *static_cast<Conn*>(parser->data); }
  static const http_parser_settings& Callbacks() {
    static const http_parser_settings settings = [] {
      http_parser_settings s;
      http_parser_settings_init(&s);
      s.on_url = [](http_parser* p, const char* at, std::size_t length) {
        Conn& self = Of(p);
        if (self.url_.size() + length > kUrlLimit)
          return self.Limit(414, "request target too long");
        self.url_.append(at, length);
        return 0;
      };
      s.on_header_field = [](http_parser* p, const char* at, std::size_t length) {
        Conn& self = Of(p);
        if (self.last_was_value_) {
          self.last_was_value_ = false;
          self.field_ = 0;
          if (++self.fields_ > kFieldCount) return self.Limit(431, "too many header fields");
          self.header_ = &self.ex_->state.request.headers.Emplace();
        }
        // No white space may stand between a field name and its colon: a proxy may read
        // "Transfer-Encoding : chunked" otherwise than this server does.
        if (std::string_view(at, length).find_first_of(" \t") != std::string_view::npos) {
          return self.Limit(400, "white space between a header name and its colon");
        }
        self.field_ += length;
        if (self.field_ > kFieldLimit) return self.Limit(431, "header name too long");
        self.header_->first.append(at, length);
        return 0;
      };
      s.on_header_value = [](http_parser* p, const char* at, std::size_t length) {
        Conn& self = Of(p);
        if (!self.last_was_value_) {
          self.last_was_value_ = true;
          self.field_ = 0;
        }
        self.field_ += length;
        if (self.field_ > kFieldLimit) return self.Limit(431, "header value too long");
        self.header_->second.append(at, length);
        return 0;
      };
      s.on_headers_complete = [](http_parser* p) {
        Conn& self = Of(p);
        const std::uint64_t limit = self.server_.shared.options.body_limit;
        if (p->content_length != ULLONG_MAX && p->content_length > limit) {
          return self.Limit(413, "declared body too large");
        }
        self.last_was_value_ = true;  // trailing fields of a chunked body count afresh
        self.field_ = 0;
        self.framing_.Body(p->content_length == ULLONG_MAX ? 0 : p->content_length,
                           (p->flags & F_CHUNKED) != 0);
        self.HeadersComplete();
        return 0;
      };
      s.on_body = [](http_parser* p, const char* at, std::size_t length) {
        Conn& self = Of(p);
        self.body_ += length;
        if (self.body_ > self.server_.shared.options.body_limit) {
          return self.Limit(413, "body too large");
        }
        self.ex_->state.request.body.append(at, length);
        return 0;
      };
      s.on_message_complete = [](http_parser* p) {
        http_parser_pause(p, 1);
        return 0;
      };
      return s;
    }();
    return settings;
  }

  void HeadersComplete() {
    const Headers& headers = ex_->state.request.headers;
    // The client waits for a go-ahead before it sends the body.
    if (parser_.http_major == 1 && parser_.http_minor >= 1 &&
        EqualsIgnoreCase(TrimView(headers.Get("Expect")), "100-continue") &&
        (parser_.content_length > 0 || (parser_.flags & F_CHUNKED) != 0)) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      [[maybe_unused]] const auto sent =
          ::send(fd_, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (parser_.content_length != ULLONG_MAX && parser_.content_length > 0) {
      ex_->state.request.body.reserve(static_cast<std::size_t>(parser_.content_length));
    }
  }

  // The parsed message into the transport-independent request.
  bool FillRequest() {
    Request& request = ex_->state.request;
    request.method = http_method_str(static_cast<http_method>(parser_.method));
    std::string_view target = url_;
    std::string_view path;
    std::string_view query;
    if (!target.empty() && target.front() == '/') {
      const auto end = target.find('#');
      if (end != std::string_view::npos) target = target.substr(0, end);
      const auto mark = target.find('?');
      path = target.substr(0, mark);
      if (mark != std::string_view::npos) query = target.substr(mark + 1);
    } else if (target == "*") {
      path = target;
    } else {
      http_parser_url parts;
      http_parser_url_init(&parts);
      if (http_parser_parse_url(url_.data(), url_.size(), 0, &parts) != 0) return false;
      if ((parts.field_set & (1 << UF_PATH)) != 0) {
        path = target.substr(parts.field_data[UF_PATH].off, parts.field_data[UF_PATH].len);
      } else {
        path = "/";
      }
      if ((parts.field_set & (1 << UF_QUERY)) != 0) {
        query = target.substr(parts.field_data[UF_QUERY].off, parts.field_data[UF_QUERY].len);
      }
    }
    request.path = PercentDecode(path, false);
    request.raw_path.assign(path);
    request.raw_query.assign(query);
    request.remote_address = peer_;
    std::string id = request.headers.Get("X-Request-Id");
    if (id.size() > 128) id.resize(128);
    request.request_id = id.empty() ? server_.NextRequestId() : std::move(id);
    keep_alive_ = http_should_keep_alive(&parser_) != 0 && parser_.upgrade == 0;
    http10_ = parser_.http_major == 1 && parser_.http_minor == 0;
    head_ = parser_.method == HTTP_HEAD;
    return true;
  }

  void StartRequest() {
    server_.waiting.Remove(hook_);
    started_ = Clock::now();
    if (!FillRequest()) {
      Refuse(400, "malformed request target");
      return;
    }
    const Request& request = ex_->state.request;
    if (server_.shared.stopping.load()) {
      close_after_ = true;
      Plain(503, "Service Unavailable: the server is stopping");
      return;
    }
    // Liveness and readiness answer here, on the loop's own stack, even when every fiber is
    // taken; readiness from the last result of the background probe.
    if (request.method == "GET" && (request.path == "/livez" || request.path == "/readyz")) {
      if (request.path == "/livez") {
        Plain(200, "ok");
      } else {
        const bool ready = server_.shared.Ready();
        Plain(ready ? 200 : 503, server_.shared.ReadyText(ready));
      }
      return;
    }
    if (server_.loop.busy_fibers() >=
        static_cast<std::size_t>(std::max(server_.shared.options.max_in_flight, 1))) {
      Plain(503, "Service Unavailable: too many requests are running");
      return;
    }
    // A running request holds what it reads and makes: one address runs only so many at once.
    if (!server_.shared.addresses.StartRunning(share_)) {
      Plain(503, "Service Unavailable: too many requests of this address are running");
      return;
    }
    phase_ = Phase::kRunning;
    server_.running.fetch_add(1, std::memory_order_relaxed);
    if (!server_.loop.Spawn(this)) {
      server_.running.fetch_sub(1, std::memory_order_relaxed);
      server_.shared.addresses.StopRunning(share_);
      phase_ = Phase::kWaiting;
      Plain(503, "Service Unavailable: no memory for another request");
    }
  }

  // An answer made on the loop's own stack (operations, refusals of the transport).
  void Plain(int status, std::string body) {
    ex_->state.response.status = status;
    ex_->state.response.content_type = "text/plain; charset=utf-8";
    ex_->state.response.body = std::move(body);
    Serialize(nullptr);
    Record(nullptr);
    SendAnswer();
  }

  // A request the transport refuses while reading it: the answer, then the connection ends.
  void Refuse(int status, const std::string& what) {
    server_.waiting.Remove(hook_);
    TakeExchange();
    std::string body = fmt::format("{}: {}", Reason(status),
                                   status == 413 ? fmt::format("the request body exceeds {} bytes",
                                                               server_.shared.options.body_limit)
                                                 : what);
    server_.metrics.Record(nullptr, std::nullopt, status, 0);
    spdlog::info("request refused: {} {}", status, LogText(what));
    ex_->head = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
        "{}\r\nConnection: close\r\n\r\n{}",
        status, Reason(status), body.size(), body);
    ex_->body.clear();
    sent_ = 0;
    close_after_ = true;
    refusing_ = true;
    Write();
  }

  void Serialize(const Route* route) {
    Response& response = ex_->state.response;
    const int status = response.status <= 0 ? 200 : response.status;
    if (server_.shared.stopping.load()) close_after_ = true;
    if (!keep_alive_) close_after_ = true;
    std::string& out = ex_->head;
    out.clear();
    fmt::format_to(std::back_inserter(out), "HTTP/1.1 {} {}\r\n", status, Reason(status));
    for (const auto& [name, value] : response.headers.items()) {
      if (EqualsIgnoreCase(name, "Content-Type") || EqualsIgnoreCase(name, "Content-Length")) {
        continue;
      }
      out += name;
      out += ": ";
      out += value;
      out += "\r\n";
    }
    std::string content_type = response.content_type;
    if (content_type.empty()) content_type = response.headers.Get("Content-Type");
    if (!content_type.empty()) {
      out += "Content-Type: ";
      out += content_type;
      out += "\r\n";
    }
    out += "X-Request-Id: ";
    out += ex_->state.request.request_id;
    out += "\r\nDate: ";
    out += server_.Date();
    fmt::format_to(std::back_inserter(out), "\r\nContent-Length: {}\r\n", response.body.size());
    if (close_after_) {
      out += "Connection: close\r\n";
    } else if (http10_) {
      out += "Connection: keep-alive\r\n";
    }
    out += "\r\n";
    // The answer's body goes out as it is; the buffer that went out last time becomes the
    // next answer's, so one connection keeps reusing two buffers.
    ex_->body.clear();
    if (!head_) ex_->body.swap(response.body);
    sent_ = 0;
    route_ = route;
  }

  void Record(const Route* route) {
    const Response& response = ex_->state.response;
    const int status = response.status <= 0 ? 200 : response.status;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    if (!IsOperationsPath(ex_->state.request.path)) {
      if (route != nullptr || status != 200) {
        server_.metrics.Record(route, response.envelope_code, status, seconds);
      }
    }
    if (spdlog::should_log(spdlog::level::info)) {
      spdlog::info("{} {} {} code={} {:.2f}ms id={}", LogText(ex_->state.request.method),
                   LogText(ex_->state.request.path), status,
                   response.envelope_code ? std::to_string(*response.envelope_code) : "-",
                   seconds * 1e3, LogText(ex_->state.request.request_id));
    }
  }

  // Bytes of this connection's requests and answers against the budget and its address's share.
  bool Charge(std::size_t bytes) {
    if (!server_.budget.Take(bytes, share_)) return false;
    charged_ += bytes;
    return true;
  }
  void Uncharge(std::size_t bytes) {
    bytes = std::min(bytes, charged_);
    server_.budget.Give(bytes, share_);
    charged_ -= bytes;
  }

  // After the answer is made: the request's bytes go back to the budget, the answer's are taken
  // from it until the whole answer is out (a client that does not read its answers holds them:
  // their buffer stays whole until then), and the next request follows.
  void SendAnswer() {
    const std::size_t request_body = ex_->state.request.body.size();
    Uncharge(message_bytes_);
    ResetMessage();
    if (request_body >= kTrimThreshold) server_.Released(request_body);  // freed with it
    const std::size_t answer = ex_->head.size() + ex_->body.size();
    if (!Charge(answer)) {
      if (answer >= kTrimThreshold) server_.Released(answer);
      Refuse(503, "too many answer bytes are held");
      return;
    }
    answer_charged_ = answer;
    Write();
  }

  void Write() {
    while (true) {
      const std::size_t total = ex_->head.size() + ex_->body.size();
      if (sent_ >= total) break;
      iovec parts[2];
      int count = 0;
      if (sent_ < ex_->head.size()) {
        parts[count++] = {ex_->head.data() + sent_, ex_->head.size() - sent_};
        if (!ex_->body.empty()) parts[count++] = {ex_->body.data(), ex_->body.size()};
      } else {
        const std::size_t at = sent_ - ex_->head.size();
        parts[count++] = {ex_->body.data() + at, ex_->body.size() - at};
      }
      msghdr message{};
      message.msg_iov = parts;
      message.msg_iovlen = static_cast<std::size_t>(count);
      const ssize_t n = ::sendmsg(fd_, &message, MSG_NOSIGNAL);
      if (n > 0) {
        sent_ += static_cast<std::size_t>(n);
        n_written_ += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The rest on EPOLLOUT; a client that stops reading is closed once the write stall
        // bound passes without progress.
        if (phase_ != Phase::kWriting || n_written_ > 0)
          server_.writing.Append(write_hook_, server_.loop.now());
        n_written_ = 0;
        phase_ = Phase::kWriting;
        return;
      }
      phase_ = Phase::kWaiting;
      Close();
      return;
    }
    server_.writing.Remove(write_hook_);
    n_written_ = 0;
    sent_ = 0;
    // The answer's buffer is freed or reused from here: its bytes go back to the budget (not
    // before, though the socket took most of them: the buffer stays whole until the end).
    Uncharge(answer_charged_);
    answer_charged_ = 0;
    // Large buffers are given away (a swap: assigning an empty string would keep the buffer).
    if (ex_->head.capacity() > 4096) std::string().swap(ex_->head);
    ex_->head.clear();
    if (ex_->body.capacity() > 64 * 1024) {
      if (ex_->body.capacity() >= kTrimThreshold) server_.Released(ex_->body.capacity());
      std::string().swap(ex_->body);
    } else {
      ex_->body.clear();
    }
    if (refusing_) {
      // No more requests from this connection: stop sending, read what still comes, then close.
      ::shutdown(fd_, SHUT_WR);
      phase_ = Phase::kDraining;
      pending_.clear();
      Drain();
      return;
    }
    if (close_after_ || peer_gone_) {
      phase_ = Phase::kWaiting;
      Close();
      return;
    }
    WaitForRequest();
    GiveExchangeBack();
    if (server_.stop_begun && Idle()) {
      Close();
      return;
    }
    if (!pending_.empty() || readable_) server_.loop.Defer(*this);
  }

  void Drain() {
    for (;;) {
      const ssize_t n = ::recv(fd_, server_.scratch.data(), server_.scratch.size(), 0);
      if (n > 0) {
        drained_ += static_cast<std::size_t>(n);
        if (drained_ >= kDrainLimit) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        readable_ = false;
        // Bounded in time too: the sweep closes it once the read timeout passes (counted from
        // the refusal, however the client trickles).
        if (!hook_.linked) server_.waiting.Append(hook_, server_.loop.now());
        return;
      }
      break;  // the client closed (or failed): done
    }
    Close();
  }

  LoopServer& server_;
  int fd_;
  int handle_ = -1;
  const std::string peer_;     // "address:port"
  const std::string address_;  // the client address alone
  AddressShare* const share_;  // what the address holds (null: no bounds)
  WaitList::Hook hook_;        // in the loop's list of connections waiting for a request
  WaitList::Hook write_hook_;  // in its list of answers the client does not take
  std::size_t n_written_ = 0;  // bytes of the answer written since the last stall
  Phase phase_ = Phase::kWaiting;

  http_parser parser_{};
  Framing framing_;  // the same bytes, checked strictly
  std::unique_ptr<Exchange> ex_;
  std::pair<std::string, std::string>* header_ = nullptr;  // the field being parsed
  std::string url_;
  std::size_t message_bytes_ = 0;  // bytes of the current request parsed so far
  std::size_t charged_ = 0;        // bytes taken from the budget and not given back
  std::size_t field_ = 0;
  std::size_t fields_ = 0;
  std::uint64_t body_ = 0;
  bool last_was_value_ = true;
  int refusal_ = 0;
  std::string refusal_what_;
  bool complete_ = false;
  std::string pending_;  // bytes after the current request (pipelined), not parsed yet

  bool readable_ = true;  // the socket may hold bytes not read yet
  bool peer_gone_ = false;
  bool keep_alive_ = true;
  bool http10_ = false;
  bool head_ = false;
  bool close_after_ = false;
  bool refusing_ = false;
  std::size_t drained_ = 0;
  Clock::time_point started_{};
  const Route* route_ = nullptr;

  std::size_t sent_ = 0;
  std::size_t answer_charged_ = 0;  // bytes of the answer charged to the budget until it is out
};

}  // namespace

// ---- The server

struct Server::Impl {
  Impl(ServerOptions options, Router router)
      : shared(std::move(options), std::move(router)), acceptor_metrics(shared.router) {}

  void Handle(RequestState& state, const Route*& route);
  void Operations(RequestState& state);
  void Accept();
  void ProbeReadiness();
  bool Sleep(std::chrono::milliseconds period) {
    std::unique_lock lock(watch_mutex);
    return !watch_wake.wait_for(lock, period, [this] { return shared.stopping.load(); });
  }
  LoopServer* LeastLoaded() {
    LoopServer* best = nullptr;
    std::size_t fewest = SIZE_MAX;
    // From a rotating start, so equal loads take turns.
    const std::size_t n = loops.size();
    const std::size_t start = next_loop++ % n;
    for (std::size_t i = 0; i < n; ++i) {
      LoopServer* candidate = loops[(start + i) % n].get();
      const std::size_t load = candidate->connections.load(std::memory_order_relaxed);
      if (load < fewest) {
        fewest = load;
        best = candidate;
      }
    }
    return best;
  }
  std::string RenderMetrics() const {
    std::vector<const Metrics*> sets{&acceptor_metrics};
    for (const auto& loop : loops) sets.push_back(&loop->metrics);
    std::string text = Metrics::Render(sets);
    text += fmt::format(
        "# HELP brimlet_ready 1 while /readyz answers 200; 0 when it answers 503 (a probe of the "
        "database or Redis failed, or the drain after SIGTERM).\n"
        "# TYPE brimlet_ready gauge\nbrimlet_ready {}\n"
        "# HELP brimlet_connections Open client connections.\n"
        "# TYPE brimlet_connections gauge\nbrimlet_connections {}\n",
        shared.Ready() ? 1 : 0, shared.open.load(std::memory_order_relaxed));
    if (shared.options.more_metrics) text += shared.options.more_metrics();
    return text;
  }

  Shared shared;
  Metrics acceptor_metrics;  // connections refused at accept
  std::vector<std::unique_ptr<LoopServer>> loops;
  std::size_t next_loop = 0;
  int listen_fd = -1;
  std::atomic<int> port{0};

  std::mutex stop_mutex;
  std::condition_variable stopped_cv;
  bool started = false;
  bool stopped = false;

  std::mutex watch_mutex;
  std::condition_variable watch_wake;
  std::thread accept_thread;
  std::thread ready_thread;
};

namespace {
// The server each loop's connections answer for (set before the loops start, read-only).
thread_local Server::Impl* loop_server = nullptr;
}  // namespace

void LoopServer::Run() {
  loop.Arm(*this, Clock::now() + kSweepPeriod);
  loop.Run();
}

const std::string& LoopServer::Date() {
  const std::time_t now = std::time(nullptr);
  if (now != date_second) {
    date_second = now;
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    date.assign(text, n);
  }
  return date;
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
  const auto before = loop.now() - kShedMinWait;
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
  force_close = force_close || force;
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
  if (released < kTrimThreshold) return;
  // The stacks of the fibers a burst made go too, and the buffers of its finished requests, but
  // for a few kept warm.
  loop.DropIdleFibers(kKeptAfterTrim);
  if (spares.size() > kKeptAfterTrim) spares.resize(kKeptAfterTrim);
  const std::int64_t now = Clock::now().time_since_epoch().count();
  std::int64_t last = shared.trimmed_at.load();
  if (now - last < std::chrono::nanoseconds(std::chrono::seconds(1)).count()) return;
  if (!shared.trimmed_at.compare_exchange_strong(last, now)) return;
  released = 0;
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
  if (stop_begun) BeginStop(force_close);
  TrimMemory();
  loop.Arm(*this, loop.now() + kSweepPeriod);
}

void Conn::Run() {
  Server::Impl& impl = *loop_server;
  const Route* route = nullptr;
  impl.Handle(ex_->state, route);
  Serialize(route);
  Record(route);
}

void Conn::Finished() {
  server_.running.fetch_sub(1, std::memory_order_relaxed);
  server_.shared.addresses.StopRunning(share_);
  phase_ = Phase::kWaiting;
  if (close_after_ && peer_gone_) {
    Close();
    return;
  }
  SendAnswer();
}

// ---- Running one request (on its fiber)

// Parameters from the query, the body and the path (the path wins); a multipart body is read
// here.
static void ParseParams(const ServerOptions& options, Request& request, const RouteMatch& match) {
  BodyRules rules;
  rules.max_json_depth = options.max_json_depth;
  nlohmann::json fields;
  const std::string content_type = request.headers.Get("Content-Type");
  if (MediaType(content_type) == "multipart/form-data") {
    auto form = ReadMultipartForm(content_type, request.body, request.files);
    if (form) {
      fields = std::move(*form);
    } else {
      request.body_error = form.error().Message();
    }
  }
  BuildParams(request, match.params, rules, std::move(fields));
}

void Server::Impl::Operations(RequestState& state) {
  Response& response = state.response;
  const std::string& path = state.request.path;
  response.content_type = "text/plain; charset=utf-8";
  if (state.request.method != "GET") {
    response.status = 404;
    response.body = "Not Found";
  } else if (path == "/readyz") {
    const bool ready = shared.Ready();
    response.status = ready ? 200 : 503;
    response.body = shared.ReadyText(ready);
  } else if (path == "/metrics") {
    response.status = 200;
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    response.body = RenderMetrics();
  } else if (path == "/api.json") {
    response.status = 200;
    response.content_type = "application/json";
    response.body = shared.openapi;
  } else {
    response.status = 200;
    response.body = "ok";
  }
}

void Server::Impl::Handle(RequestState& state, const Route*& route) {
  try {
    if (IsOperationsPath(state.request.path)) {
      Operations(state);
      return;
    }
    // A file of a mounted folder (or its redirect, 304 or 404): no route, no middleware.
    if (ServeStatic(shared.options.static_files, state.request, state.response)) return;
    // A preflight is routed by the method it asks about.
    const bool preflight = state.request.method == "OPTIONS";
    std::string method = state.request.method;
    if (preflight) {
      const std::string asked = state.request.headers.Get("Access-Control-Request-Method");
      if (!asked.empty()) method = Upper(TrimView(asked));
    }
    const auto match = shared.router.Find(method, state.request.path);
    if (!match) {
      state.response.status = 404;
      state.response.content_type = "text/plain; charset=utf-8";
      state.response.body = "Not Found";
      return;
    }
    route = match->route;
    state.route_path = route->meta.path;
    ParseParams(shared.options, state.request, *match);
    const fw::Ctx ctx =
        shared.options.context ? shared.options.context(state) : fw::Ctx(nullptr, &state);
    RunChain(*route, ctx, preflight);
  } catch (const std::exception& e) {
    // Headers set so far (CORS) stay; the body describes the failure.
    state.response.status = 500;
    state.response.content_type = "text/plain; charset=utf-8";
    state.response.body = fmt::format("Internal Server Error: {}", e.what());
    state.response.envelope_code.reset();
    spdlog::error("request {} {} failed: {}", LogText(state.request.method),
                  LogText(state.request.path), LogText(e.what()));
  } catch (...) {
    state.response.status = 500;
    state.response.content_type = "text/plain; charset=utf-8";
    state.response.body = "Internal Server Error: unknown exception";
    state.response.envelope_code.reset();
    spdlog::error("request {} {} failed: unknown exception", LogText(state.request.method),
                  LogText(state.request.path));
  }
}

// ---- Accepting

namespace {

// "address:port" and the address alone, of a peer.
std::pair<std::string, std::string> PeerOf(const sockaddr_storage& peer) {
  char host[INET6_ADDRSTRLEN] = {0};
  int port = 0;
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    port = ntohs(v4.sin_port);
  } else if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    port = ntohs(v6.sin6_port);
  }
  return {fmt::format("{}:{}", host, port), std::string(host)};
}

void RefuseAtAccept(int fd, std::string_view body) {
  const std::string answer = fmt::format(
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\n"
      "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      body.size(), body);
  [[maybe_unused]] const auto sent =
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

// The acceptor: accepts while below the connection limit and hands each connection to the
// loop with the fewest. At the limit, with clients waiting in the listen backlog, the loops
// shut the connections that have waited longest for a request (a quarter of the limit at most
// per look, every 200 ms), so idle or slow clients cannot keep new ones out. An accept that
// fails for want of a descriptor is tried again a moment later (logged with the limit).
void Server::Impl::Accept() {
  constexpr auto kReportEvery = std::chrono::seconds(10);
  auto reported = Clock::now() - kReportEvery;
  auto shed_at = Clock::now() - std::chrono::seconds(1);
  std::size_t shed_unreported = 0;
  while (!shared.stopping.load()) {
    const bool at_limit = shared.open.load() >= shared.max_connections;
    pollfd watch{listen_fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, at_limit ? 20 : 200);
    if (shared.stopping.load()) break;
    if (ready <= 0 || (watch.revents & POLLIN) == 0) continue;
    if (at_limit) {
      // Clients wait in the backlog: make room, at most every 200 ms.
      if (Clock::now() - shed_at >= kSweepPeriod) {
        shed_at = Clock::now();
        const std::size_t quarter = std::max<std::size_t>(
            1, shared.max_connections / 4 / std::max<std::size_t>(loops.size(), 1));
        for (auto& loop : loops) {
          LoopServer* target = loop.get();
          target->loop.Post([target, quarter] { target->Shed(quarter); });
        }
        ++shed_unreported;
      }
      if (shed_unreported > 0 && Clock::now() - reported >= kReportEvery) {
        spdlog::warn(
            "connection limit {} reached with clients waiting: the connections that waited "
            "longest for a request were closed",
            shared.max_connections);
        shed_unreported = 0;
        reported = Clock::now();
      }
      continue;
    }
    for (int i = 0; i < 64 && shared.open.load() < shared.max_connections; ++i) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (Clock::now() - reported >= kReportEvery) {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            spdlog::error(
                "accepting connections failed ({} open, open-file limit {}): trying again",
                shared.open.load(), static_cast<std::uint64_t>(files.rlim_cur));
            reported = Clock::now();
          }
          Sleep(std::chrono::milliseconds(50));
        }
        break;
      }
      auto [text, address] = PeerOf(peer);
      AddressShare* share = nullptr;
      if (!shared.addresses.Enter(address, share)) {
        acceptor_metrics.Record(nullptr, std::nullopt, 503, 0);
        RefuseAtAccept(fd, "Service Unavailable: too many connections from this address");
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      shared.open.fetch_add(1);
      LoopServer* target = LeastLoaded();
      target->connections.fetch_add(1, std::memory_order_relaxed);  // given back by the loop
      const bool posted = target->loop.Post(
          [target, fd, share, text = std::move(text), address = address]() mutable {
            target->Adopt(fd, std::move(text), std::move(address), share);
          });
      if (!posted) {
        shared.addresses.Leave(address, share);
        shared.open.fetch_sub(1);
        target->connections.fetch_sub(1, std::memory_order_relaxed);
        ::close(fd);
      }
    }
  }
}

void Server::Impl::ProbeReadiness() {
  do {
    const bool ok = shared.options.ready();
    shared.ready_ok.store(ok);
    shared.ready_at.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
  } while (Sleep(std::chrono::milliseconds(std::max(shared.options.ready_interval_ms, 10))));
}

// ---- Public face

Server::Server(ServerOptions options, Router router)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router))) {}

Server::~Server() {
  Stop();
}

int Server::port() const {
  return impl_->port.load();
}

namespace {

Result<int> Listen(const std::string& address, int& bound_port) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port_text = address.substr(colon + 1);
  int port = 0;
  try {
    std::size_t used = 0;
    port = std::stoi(port_text, &used);
    if (used != port_text.size()) throw std::invalid_argument("port");
  } catch (const std::exception&) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  if (port < 0 || port > 65535) return Fail(Error::Internal("server port out of range"));
  if (host.empty()) host = "0.0.0.0";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
    return Fail(
        Error::Internal("http server cannot listen on " + address + ": " + ::gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return Fail(
        Error::Internal("http server cannot listen on " + address + ": " + std::strerror(errno)));
  }
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    return Fail(
        Error::Internal("http server cannot listen on " + address + ": " + std::strerror(error)));
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  bound_port = local.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port)
                   : ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  return fd;
}

}  // namespace

fw::Status Server::Start() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.stop_mutex);
    if (impl.started) return Fail(Error::Internal("the http server is already started"));
    impl.started = true;
  }
  Shared& shared = impl.shared;
  ServerOptions& options = shared.options;

  // The connection limit stays well below the open-file limit: the pools, the log and the
  // listening socket need descriptors too.
  rlimit files{};
  shared.max_connections = std::max<std::size_t>(options.max_connections, 1);
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto allowed = static_cast<std::size_t>(files.rlim_cur / 4 * 3);
    if (allowed < shared.max_connections) {
      spdlog::warn("server.maxConnections {} lowered to {} (open-file limit {})",
                   shared.max_connections, std::max<std::size_t>(allowed, 1),
                   static_cast<std::uint64_t>(files.rlim_cur));
      shared.max_connections = std::max<std::size_t>(allowed, 1);
    }
  }
  // One address may hold at most a sixteenth of the places, so that a fresh client always finds
  // one while a dozen addresses hold all they may.
  std::size_t per_address = options.max_connections_per_address;
  if (per_address > 0) {
    per_address = std::max<std::size_t>(
        1, std::min(per_address, shared.max_connections / kAddressShareOfConnections));
  }
  // An address's share of the bytes budget holds at least one request of the largest body.
  std::size_t bytes_per_address =
      options.queue_bytes_per_address > 0
          ? options.queue_bytes_per_address
          : std::max(options.queue_bytes_limit / 8, options.body_limit + kFieldLimit + kUrlLimit);
  bytes_per_address = std::min(bytes_per_address, options.queue_bytes_limit);
  shared.addresses.Configure(per_address, bytes_per_address,
                             static_cast<std::size_t>(std::max(options.max_in_flight_per_address, 0)),
                             options.unlimited_addresses);

  int port = 0;
  auto listening = Listen(options.address, port);
  if (!listening) {
    std::lock_guard lock(impl.stop_mutex);
    impl.stopped = true;
    impl.stopped_cv.notify_all();
    return Fail(listening.error());
  }
  impl.listen_fd = *listening;
  impl.port.store(port);

  int loops = options.loops;
  if (loops <= 0) loops = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Each loop's share of the bytes budget is taken in chunks small enough that the budget still
  // holds when every loop holds one chunk more than it needs.
  shared.budget_chunk = std::clamp<std::size_t>(
      options.queue_bytes_limit / (static_cast<std::size_t>(loops) * 8), 1, 64 * 1024);
  for (int i = 0; i < loops; ++i) {
    impl.loops.push_back(std::make_unique<LoopServer>(shared, i));
    if (!impl.loops.back()->loop.ok()) {
      impl.loops.clear();
      ::close(impl.listen_fd);
      impl.listen_fd = -1;
      return Fail(Error::Internal("http server: cannot make an event loop"));
    }
  }
  for (auto& loop : impl.loops) {
    LoopServer* server = loop.get();
    server->thread = std::thread([&impl, server] {
      loop_server = &impl;
      server->Run();
      // Whatever is still open when the loop ends.
      std::vector<Conn*> rest(server->conns.begin(), server->conns.end());
      server->conns.clear();
      for (Conn* conn : rest) delete conn;
    });
  }
  if (options.ready) impl.ready_thread = std::thread([&impl] { impl.ProbeReadiness(); });
  impl.accept_thread = std::thread([&impl] { impl.Accept(); });
  return Ok();
}

void Server::Drain() {
  impl_->shared.draining.store(true);
}

void Server::Stop() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  if (!impl.started || impl.stopped) return;
  {
    std::lock_guard watch(impl.watch_mutex);
    impl.shared.stopping.store(true);
  }
  impl.watch_wake.notify_all();
  // 1. No new connections.
  if (impl.accept_thread.joinable()) impl.accept_thread.join();
  if (impl.listen_fd >= 0) ::close(impl.listen_fd);
  impl.listen_fd = -1;
  // 2. Idle connections close; requests in flight finish and their answers are written, within
  // the grace period.
  for (auto& loop : impl.loops) {
    LoopServer* server = loop.get();
    server->loop.Post([server] { server->BeginStop(false); });
  }
  const auto drained = [&impl] {
    for (const auto& loop : impl.loops) {
      if (loop->connections.load() > 0 || loop->running.load() > 0) return false;
    }
    return true;
  };
  const auto grace_end = Clock::now() + std::chrono::seconds(impl.shared.options.shutdown_grace_s);
  while (!drained() && Clock::now() < grace_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // 3. What is left is closed; a request still running ends within its own bounds (every wait
  // on the database and Redis has one) before its loop stops.
  for (auto& loop : impl.loops) {
    LoopServer* server = loop.get();
    server->loop.Post([server] { server->BeginStop(true); });
  }
  const auto busy = [&impl] {
    for (const auto& loop : impl.loops) {
      if (loop->running.load() > 0) return true;
    }
    return false;
  };
  const auto last_end = Clock::now() + std::chrono::seconds(30);
  while (busy() && Clock::now() < last_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& loop : impl.loops) loop->loop.Stop();
  for (auto& loop : impl.loops) {
    if (loop->thread.joinable()) loop->thread.join();
  }
  impl.loops.clear();
  if (impl.ready_thread.joinable()) impl.ready_thread.join();
  impl.stopped = true;
  impl.stopped_cv.notify_all();
}

void Server::Wait() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  impl.stopped_cv.wait(lock, [&impl] { return !impl.started || impl.stopped; });
}

}  // namespace fw::http
