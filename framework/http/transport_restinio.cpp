// The transport: RESTinio reads requests on the I/O threads; a bounded worker pool runs the
// route's whole chain and answers from the worker thread. Everything that touches RESTinio
// stays in this translation unit.
//
// Bounds: every connection's bytes pass a framing check before RESTinio parses them (see
// CheckedSocket), so a body over `body_limit` is answered 413 as soon as it is known to be too
// large and no connection holds more than that; open connections are counted against
// `max_connections`; the body bytes handed to the workers are counted against
// `queue_bytes_limit`; a request that waited too long for a worker answers 503.
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <http_parser.h>
#include <spdlog/spdlog.h>
#include <restinio/all.hpp>
#include <restinio/helpers/file_upload.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include "framework/core/text.h"
#include "framework/http/metrics.h"
#include "framework/http/multipart_form.h"
#include "framework/http/openapi.h"
#include "framework/http/request_builder.h"
#include "framework/http/server.h"

namespace fw::http {

Result<nlohmann::json> ReadMultipartForm(std::string_view content_type, std::string_view body,
                                         std::vector<UploadFile>& files) {
  namespace mp = restinio::multipart_body;
  namespace hfp = restinio::http_field_parsers;
  const auto malformed = [] { return Fail(Error::Validation("malformed multipart form")); };
  // What mp::enumerate_parts does for a request object, on the texts themselves.
  const auto type = hfp::content_type_value_t::try_parse(content_type);
  if (!type || !restinio::impl::is_equal_caseless(type->media_type.type, "multipart") ||
      !restinio::impl::is_equal_caseless(type->media_type.subtype, "form-data")) {
    return malformed();
  }
  const auto boundary = hfp::find_first(type->media_type.parameters, "boundary");
  if (!boundary || mp::check_boundary_value(*boundary)) return malformed();
  const auto parts = mp::split_multipart_body(body, "--" + std::string(*boundary));
  if (parts.empty()) return malformed();

  nlohmann::json fields = nlohmann::json::object();
  for (const auto one : parts) {
    auto part = mp::try_parse_part(one);
    if (!part) return malformed();
    const auto disposition = part->fields.opt_value_of(restinio::http_field::content_disposition);
    if (!disposition) continue;
    const auto parsed = hfp::content_disposition_value_t::try_parse(*disposition);
    if (!parsed) continue;
    const auto name = hfp::find_first(parsed->parameters, "name");
    if (!name) continue;
    const auto filename_star = hfp::find_first(parsed->parameters, "filename*");
    const auto filename = hfp::find_first(parsed->parameters, "filename");
    if (filename_star || filename) {
      UploadFile file;
      file.field = std::string(name->data(), name->size());
      const auto chosen = filename_star ? *filename_star : *filename;
      file.filename = std::string(chosen.data(), chosen.size());
      if (const auto declared = part->fields.opt_value_of(restinio::http_field::content_type)) {
        file.content_type = std::string(*declared);
      }
      file.data = std::string(part->body);
      files.push_back(std::move(file));
    } else {
      AddParam(fields, std::string(name->data(), name->size()), std::string(part->body));
    }
  }
  return fields;
}
namespace {

using Clock = std::chrono::steady_clock;

// ---- Text helpers ---------------------------------------------------------------------------

std::string_view TrimView(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string_view Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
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

// ---- Framing checks before RESTinio -----------------------------------------------------------
//
// RESTinio drops a connection without an answer when a request breaks its limits or the HTTP
// grammar, and it only reaches a handler once the whole body is read. So every connection's
// bytes pass through a second HTTP parser first (the same http_parser RESTinio uses, so both
// see the same messages): a request that announces a body over the limit is answered 413 at
// its headers, a chunked body is stopped as soon as it grows over the limit, and framing errors
// get 400, 414, 431 or 501 before the connection is closed. RESTinio's own limits are set above
// these, so it never meets a request this check let through and then refuses it.

// The connections whose read is pending: the server has no request of theirs, they wait for
// (the rest of) their next one. When the connection limit is reached and more connections
// wait in the listen backlog, the ones that have waited longest are shut down (see
// Server::Impl::WatchAcceptor): idle keep-alive connections and clients that send a request
// slowly must not keep new clients out until their read times out.
//
// An intrusive list under one mutex: a socket lists itself while its read is pending and
// leaves the list before its descriptor is closed, so the descriptor that ShutDownOldest
// shuts down (holding the mutex) is always still that socket's.
class WaitingReads {
 public:
  struct Node {
    Node* prev = nullptr;
    Node* next = nullptr;
    bool listed = false;
    int fd = -1;
    Clock::time_point since{};  // when the connection began to wait for this request
  };

  void Add(Node& node, int fd, Clock::time_point since) {
    std::lock_guard lock(mutex_);
    if (node.listed) Unlink(node);
    node.fd = fd;
    node.since = since;
    node.prev = nullptr;
    node.next = head_;
    if (head_ != nullptr) head_->prev = &node;
    head_ = &node;
    node.listed = true;
  }

  void Remove(Node& node) {
    std::lock_guard lock(mutex_);
    if (node.listed) Unlink(node);
  }

  // Shuts down (both directions) the connections that began to wait at least `min_wait` ago,
  // longest first, at most `count`; their pending reads then end and RESTinio closes them.
  // Returns how many were shut down.
  std::size_t ShutDownOldest(std::size_t count, std::chrono::milliseconds min_wait) {
    std::lock_guard lock(mutex_);
    const auto before = Clock::now() - min_wait;
    std::vector<Node*> old;
    for (Node* n = head_; n != nullptr; n = n->next) {
      if (n->since <= before) old.push_back(n);
    }
    const std::size_t take = std::min(count, old.size());
    std::partial_sort(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(take), old.end(),
                      [](const Node* a, const Node* b) { return a->since < b->since; });
    for (std::size_t i = 0; i < take; ++i) {
      ::shutdown(old[i]->fd, SHUT_RDWR);
      Unlink(*old[i]);
    }
    return take;
  }

 private:
  void Unlink(Node& node) {
    if (node.prev != nullptr) node.prev->next = node.next;
    if (node.next != nullptr) node.next->prev = node.prev;
    if (head_ == &node) head_ = node.next;
    node.prev = node.next = nullptr;
    node.listed = false;
  }

  std::mutex mutex_;
  Node* head_ = nullptr;
};

// Limits of the framing check, shared by every socket of the server's io_context (an asio
// service owned by that io_context).
class FrameLimits : public asio::execution_context::service {
 public:
  using key_type = FrameLimits;
  static inline asio::execution_context::id id;

  struct Settings {
    std::uint64_t body_limit = 0;
    std::size_t url_limit = 0;
    std::size_t field_limit = 0;  // bytes of one header name or value
    std::size_t field_count = 0;
    std::function<void(int status, const std::string& what)> on_refused;
    WaitingReads* waiting = nullptr;  // owned by the server; outlives every socket
  };

  explicit FrameLimits(asio::execution_context& context)
      : asio::execution_context::service(context) {}
  FrameLimits(asio::execution_context& context, Settings settings)
      : asio::execution_context::service(context), settings_(std::move(settings)) {}
  [[nodiscard]] const Settings& settings() const { return settings_; }

 private:
  void shutdown() override {}
  Settings settings_;
};

// One connection's view of the request framing.
class FrameCheck {
 public:
  FrameCheck() { Reset(); }

  // Parses `size` bytes. Returns how many of them may be handed on to RESTinio now; `status()`
  // is then non-zero when the request that follows them is refused.
  std::size_t Feed(const FrameLimits::Settings& limits, const char* data, std::size_t size) {
    limits_ = &limits;
    std::size_t handed_on = 0;  // bytes up to the end of the last complete message
    std::size_t offset = 0;
    while (offset < size && status_ == 0 && !parser_.upgrade) {
      parser_.data = this;
      const std::size_t parsed =
          http_parser_execute(&parser_, &Callbacks(), data + offset, size - offset);
      offset += parsed;
      message_bytes_ += parsed;
      const auto error = HTTP_PARSER_ERRNO(&parser_);
      if (error == HPE_PAUSED) {  // one message complete: the next starts afresh
        handed_on = offset;
        ++completed_;
        Reset();
        continue;
      }
      if (error != HPE_OK) {
        if (status_ == 0) status_ = StatusOf(error);
        if (what_.empty()) what_ = http_errno_description(error);
        break;
      }
      if (parsed == 0) break;
    }
    limits_ = nullptr;
    return status_ == 0 ? size : handed_on;
  }

  [[nodiscard]] int status() const { return status_; }
  [[nodiscard]] const std::string& what() const { return what_; }
  // No byte of the next request has arrived yet.
  [[nodiscard]] bool Fresh() const { return message_bytes_ == 0; }
  // Requests completed so far.
  [[nodiscard]] std::uint64_t completed() const { return completed_; }

 private:
  void Reset() {
    message_bytes_ = 0;
    http_parser_init(&parser_, HTTP_REQUEST);
    url_ = 0;
    field_ = 0;
    fields_ = 0;
    body_ = 0;
    last_was_value_ = true;
  }

  static int StatusOf(http_errno error) {
    switch (error) {
      case HPE_HEADER_OVERFLOW:
        return 431;
      case HPE_INVALID_METHOD:
      case HPE_INVALID_TRANSFER_ENCODING:
        return 501;
      default:
        return 400;
    }
  }

  int Refuse(int status, std::string what) {
    status_ = status;
    what_ = std::move(what);
    return -1;
  }

  static FrameCheck& Of(http_parser* parser) { return *static_cast<FrameCheck*>(parser->data); }

  static const http_parser_settings& Callbacks() {
    static const http_parser_settings settings = [] {
      http_parser_settings s;
      http_parser_settings_init(&s);
      s.on_url = [](http_parser* p, const char*, std::size_t length) {
        FrameCheck& self = Of(p);
        self.url_ += length;
        return self.url_ > self.limits_->url_limit ? self.Refuse(414, "request target too long")
                                                   : 0;
      };
      s.on_header_field = [](http_parser* p, const char*, std::size_t length) {
        FrameCheck& self = Of(p);
        if (self.last_was_value_) {
          self.last_was_value_ = false;
          self.field_ = 0;
          if (++self.fields_ > self.limits_->field_count) {
            return self.Refuse(431, "too many header fields");
          }
        }
        self.field_ += length;
        return self.field_ > self.limits_->field_limit ? self.Refuse(431, "header name too long")
                                                       : 0;
      };
      s.on_header_value = [](http_parser* p, const char*, std::size_t length) {
        FrameCheck& self = Of(p);
        if (!self.last_was_value_) {
          self.last_was_value_ = true;
          self.field_ = 0;
        }
        self.field_ += length;
        return self.field_ > self.limits_->field_limit ? self.Refuse(431, "header value too long")
                                                       : 0;
      };
      s.on_headers_complete = [](http_parser* p) {
        FrameCheck& self = Of(p);
        if (p->content_length != ULLONG_MAX && p->content_length > self.limits_->body_limit) {
          return self.Refuse(413, "declared body too large");
        }
        self.last_was_value_ = true;  // trailing fields of a chunked body count afresh
        self.field_ = 0;
        return 0;
      };
      s.on_body = [](http_parser* p, const char*, std::size_t length) {
        FrameCheck& self = Of(p);
        self.body_ += length;
        return self.body_ > self.limits_->body_limit ? self.Refuse(413, "body too large") : 0;
      };
      s.on_message_complete = [](http_parser* p) {
        http_parser_pause(p, 1);
        return 0;
      };
      return s;
    }();
    return settings;
  }

  const FrameLimits::Settings* limits_ = nullptr;
  std::size_t message_bytes_ = 0;
  std::uint64_t completed_ = 0;
  http_parser parser_{};
  std::size_t url_ = 0;
  std::size_t field_ = 0;
  std::size_t fields_ = 0;
  std::uint64_t body_ = 0;
  bool last_was_value_ = true;
  int status_ = 0;
  std::string what_;
};

// The stream socket RESTinio reads from: a TCP socket whose reads pass the framing check.
// RESTinio reads a connection only while no earlier request of it is waiting for its answer
// (one request at a time per connection), so an answer written here never overtakes or
// interleaves with one of RESTinio's.
class CheckedSocket : public asio::ip::tcp::socket {
  using Base = asio::ip::tcp::socket;

 public:
  explicit CheckedSocket(asio::io_context& io)
      : Base(io), limits_(&asio::use_service<FrameLimits>(io).settings()) {}
  // RESTinio moves the accepted socket into its connection: the wait for the first request
  // starts there. No read is pending on a socket that is moved.
  CheckedSocket(CheckedSocket&& other) noexcept
      : Base(std::move(other)),
        limits_(other.limits_),
        check_(std::move(other.check_)),
        refusing_(other.refusing_),
        since_(Clock::now()) {
    if (limits_->waiting != nullptr) limits_->waiting->Remove(other.node_);
  }
  CheckedSocket& operator=(CheckedSocket&&) = delete;
  ~CheckedSocket() {
    if (limits_->waiting != nullptr) limits_->waiting->Remove(node_);
  }

  // RESTinio closes a connection's socket with these: the socket leaves the waiting list first.
  void close() {
    if (limits_->waiting != nullptr) limits_->waiting->Remove(node_);
    Base::close();
  }
  void close(asio::error_code& ec) {
    if (limits_->waiting != nullptr) limits_->waiting->Remove(node_);
    Base::close(ec);
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    auto executor = asio::get_associated_executor(handler, get_executor());
    if (refusing_) {
      Refuse(executor, std::forward<Handler>(handler));
      return;
    }
    const asio::mutable_buffer buffer = *asio::buffer_sequence_begin(buffers);
    if (limits_->waiting != nullptr) limits_->waiting->Add(node_, native_handle(), since_);
    Base::async_read_some(
        buffer, asio::bind_executor(
                    executor, [this, buffer, executor, handler = std::forward<Handler>(handler)](
                                  const asio::error_code& ec, std::size_t length) mutable {
                      if (limits_->waiting != nullptr) limits_->waiting->Remove(node_);
                      if (ec || length == 0) {
                        handler(ec, length);
                        return;
                      }
                      // The wait for a request starts with its first byte, or when the one
                      // before it is complete.
                      const bool fresh = check_.Fresh();
                      const std::uint64_t completed = check_.completed();
                      const std::size_t handed_on =
                          check_.Feed(*limits_, static_cast<const char*>(buffer.data()), length);
                      if (fresh || check_.completed() != completed) since_ = Clock::now();
                      if (check_.status() == 0) {
                        handler(ec, length);
                      } else if (handed_on > 0) {
                        // Complete requests come first; the refusal waits for RESTinio's next read.
                        refusing_ = true;
                        handler(ec, handed_on);
                      } else {
                        refusing_ = true;
                        Refuse(executor, std::move(handler));
                      }
                    }));
  }

 private:
  // Writes the refusal, stops sending, reads (and drops) what the client still sends for a
  // while, so that the answer is not lost to a reset, then reports the end of the stream.
  template <class Executor, class Handler>
  void Refuse(Executor executor, Handler&& handler) {
    refusing_ = false;
    const int status = check_.status();
    std::string what = check_.what();
    if (status == 413) {
      what = fmt::format("the request body exceeds {} bytes", limits_->body_limit);
    }
    if (limits_->on_refused) limits_->on_refused(status, what);
    const std::string body = fmt::format("{}: {}", Reason(status), what);
    auto answer = std::make_shared<std::string>(
        fmt::format("HTTP/1.1 {} {}\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: "
                    "{}\r\nConnection: close\r\n\r\n{}",
                    status, Reason(status), body.size(), body));
    asio::async_write(
        static_cast<Base&>(*this), asio::buffer(*answer),
        asio::bind_executor(executor,
                            [this, answer, executor, handler = std::forward<Handler>(handler)](
                                const asio::error_code& ec, std::size_t) mutable {
                              asio::error_code ignored;
                              Base::shutdown(asio::socket_base::shutdown_send, ignored);
                              if (ec) {
                                handler(ec, 0);
                                return;
                              }
                              Drain(executor, std::move(handler), std::make_shared<DrainState>());
                            }));
  }

  struct DrainState {
    std::array<char, 4096> buffer{};
    std::size_t total = 0;
  };
  static constexpr std::size_t kDrainLimit = 1024 * 1024;

  template <class Executor, class Handler>
  void Drain(Executor executor, Handler&& handler, std::shared_ptr<DrainState> state) {
    auto* data = state->buffer.data();
    const std::size_t size = state->buffer.size();
    Base::async_read_some(
        asio::buffer(data, size),
        asio::bind_executor(executor,
                            [this, executor, state, handler = std::forward<Handler>(handler)](
                                const asio::error_code& ec, std::size_t length) mutable {
                              state->total += length;
                              if (ec || state->total >= kDrainLimit) {
                                handler(asio::error::eof, 0);
                                return;
                              }
                              Drain(executor, std::move(handler), std::move(state));
                            }));
  }

  const FrameLimits::Settings* limits_;
  FrameCheck check_;
  bool refusing_ = false;
  Clock::time_point since_ = Clock::now();
  WaitingReads::Node node_;
};

// Counts accepted and open connections (RESTinio tells of each one), so that a stalled
// acceptor can be told from an idle one.
class ConnectionWatch {
 public:
  void state_changed(const restinio::connection_state::notice_t& notice) noexcept {
    const auto& cause = notice.cause();
    if (restinio::holds_alternative<restinio::connection_state::accepted_t>(cause)) {
      accepted_.fetch_add(1, std::memory_order_relaxed);
      open_.fetch_add(1, std::memory_order_relaxed);
    } else if (restinio::holds_alternative<restinio::connection_state::closed_t>(cause)) {
      open_.fetch_sub(1, std::memory_order_relaxed);
    }
  }
  [[nodiscard]] std::uint64_t accepted() const { return accepted_.load(); }
  [[nodiscard]] std::int64_t open() const { return open_.load(); }

 private:
  std::atomic<std::uint64_t> accepted_{0};
  std::atomic<std::int64_t> open_{0};
};

struct Traits : restinio::default_traits_t {
  using stream_socket_t = CheckedSocket;
  using connection_state_listener_t = ConnectionWatch;
  static constexpr bool use_connection_count_limiter = true;
};
using HttpServer = restinio::http_server_t<Traits>;

// Limits of the request head: the framing check answers 414 / 431 beyond them.
inline constexpr std::size_t kUrlLimit = 8 * 1024;
inline constexpr std::size_t kFieldLimit = 16 * 1024;
inline constexpr std::size_t kFieldCount = 100;
// After a request with a body at least this large, freed memory is handed back to the system.
inline constexpr std::size_t kTrimThreshold = 256 * 1024;

// ---- Worker pool ----------------------------------------------------------------------------

// A fixed set of threads and a bounded queue of jobs waiting for them.
class WorkerPool {
 public:
  WorkerPool(int threads, int queue_limit)
      : limit_(static_cast<std::size_t>(std::max(queue_limit, 0))) {
    for (int i = 0; i < std::max(threads, 1); ++i) threads_.emplace_back([this] { Run(); });
  }
  ~WorkerPool() { Shutdown(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the queue is full or the pool is shutting down.
  bool TryPost(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || queue_.size() >= limit_) return false;
      queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
  }

  // Drops the jobs still waiting, lets running jobs finish and joins the threads.
  void Shutdown() {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && threads_.empty()) return;
      stopping_ = true;
      dropped.swap(queue_);
    }
    wake_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
    threads_.clear();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
    }
  }

  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

// ---- The server -----------------------------------------------------------------------------

struct Server::Impl {
  Impl(ServerOptions opts, Router r)
      : options(std::move(opts)), router(std::move(r)), metrics((router.Seal(), router)) {
    openapi = OpenApiDocument(router).dump(-1, ' ', false,
                                           nlohmann::ordered_json::error_handler_t::replace);
    std::random_device random;
    id_prefix = fmt::format("{:08x}", random());
  }

  // Handlers still queued (idle connections waiting for bytes) own their connections, and a
  // connection tells the acceptor's connection count when it goes: they are destroyed here,
  // while the acceptor still exists, not when the io_context itself goes.
  ~Impl() { io.DropHandlers(); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  struct IoContext : asio::io_context {
    void DropHandlers() { shutdown(); }
  };

  ServerOptions options;
  Router router;
  Metrics metrics;
  std::string openapi;
  std::string id_prefix;
  std::atomic<std::uint64_t> next_id{0};

  // Before `io`: the sockets, destroyed with the io_context's handlers, leave it last.
  WaitingReads waiting_reads;
  IoContext io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::unique_ptr<HttpServer> server;
  std::shared_ptr<ConnectionWatch> connections = std::make_shared<ConnectionWatch>();
  std::vector<std::thread> io_threads;
  std::unique_ptr<WorkerPool> pool;
  std::atomic<int> port{0};
  std::atomic<bool> stopping{false};
  std::size_t max_connections = 0;  // the effective limit (after the open-file limit)

  std::atomic<int> inline_running{0};  // requests running on I/O threads
  // Body bytes of requests handed to the workers and not finished yet.
  std::atomic<std::size_t> queued_bytes{0};

  // Answers handed to RESTinio whose writing has not finished yet.
  std::mutex flight_mutex;
  std::condition_variable flight_done;
  int in_flight = 0;

  std::mutex stop_mutex;
  std::condition_variable stopped_cv;
  bool started = false;
  bool stopped = false;

  // The background threads (readiness probe, acceptor watch) wait on this and end on `stopping`.
  std::mutex watch_mutex;
  std::condition_variable watch_wake;
  std::thread ready_thread;
  std::thread accept_thread;
  // The last readiness probe: its outcome and when it finished (steady clock, ns; 0: none yet).
  std::atomic<bool> ready_ok{false};
  std::atomic<std::int64_t> ready_at{0};
  // The listening socket (for the acceptor watch) and the address it was bound to.
  std::atomic<int> listen_fd{-1};
  std::optional<asio::ip::tcp::endpoint> bound;

  std::string NewRequestId() {
    return fmt::format("{}-{:012x}", id_prefix, next_id.fetch_add(1, std::memory_order_relaxed));
  }

  void Enter() {
    std::lock_guard lock(flight_mutex);
    ++in_flight;
  }
  void Leave() {
    std::lock_guard lock(flight_mutex);
    if (--in_flight == 0) flight_done.notify_all();
  }

  // Waits `period` or until the server stops; false once it stops.
  bool Sleep(std::chrono::milliseconds period) {
    std::unique_lock lock(watch_mutex);
    return !watch_wake.wait_for(lock, period, [this] { return stopping.load(); });
  }

  bool Ready() const {
    if (!options.ready) return true;
    const std::int64_t at = ready_at.load();
    if (at == 0 || !ready_ok.load()) return false;
    const auto age = Clock::now().time_since_epoch() - std::chrono::nanoseconds(at);
    return age <= std::chrono::milliseconds(options.ready_interval_ms + options.ready_timeout_ms);
  }
  void ProbeReadiness();
  void WatchAcceptor();
  bool Reopen();

  restinio::request_handling_status_t OnRequest(const restinio::request_handle_t& req);
  void Handle(const restinio::request_handle_t& req, std::string request_id,
              Clock::time_point start);
  void Fill(const restinio::request_handle_t& req, Request& request, std::string request_id);
  void ParseParams(Request& request, const RouteMatch& match);
  void Operations(RequestState& state);
  void Send(const restinio::request_handle_t& req, RequestState& state, const Route* route,
            Clock::time_point start);
  void SendPlain(const restinio::request_handle_t& req, int status, std::string body,
                 const std::string& request_id, Clock::time_point start);
};

namespace {

bool IsOperationsPath(std::string_view path) {
  return path == "/livez" || path == "/readyz" || path == "/metrics" || path == "/api.json";
}

std::string IncomingRequestId(const restinio::request_handle_t& req) {
  const auto value = req->header().opt_value_of("X-Request-Id");
  if (!value || value->empty()) return {};
  return std::string(value->substr(0, 128));
}

}  // namespace

restinio::request_handling_status_t Server::Impl::OnRequest(const restinio::request_handle_t& req) {
  const auto start = Clock::now();
  std::string request_id = IncomingRequestId(req);
  if (request_id.empty()) request_id = NewRequestId();

  if (stopping.load()) {
    SendPlain(req, 503, "Service Unavailable: the server is stopping", request_id, start);
    return restinio::request_accepted();
  }
  if (req->body().size() > options.body_limit) {  // the framing check refuses these earlier
    SendPlain(
        req, 413,
        fmt::format("Payload Too Large: the request body exceeds {} bytes", options.body_limit),
        request_id, start);
    return restinio::request_accepted();
  }
  // Liveness and readiness are answered here, so they answer even when every worker is busy;
  // readiness from the last result of the background probe.
  if (req->header().method() == restinio::http_method_get()) {
    const auto path = req->header().path();
    if (path == "/livez") {
      SendPlain(req, 200, "ok", request_id, start);
      return restinio::request_accepted();
    }
    if (path == "/readyz") {
      const bool ready = Ready();
      SendPlain(req, ready ? 200 : 503, ready ? "ready" : "not ready", request_id, start);
      return restinio::request_accepted();
    }
  }
  const std::size_t bytes = req->body().size();
  const std::size_t held = queued_bytes.fetch_add(bytes);
  if (held > 0 && held + bytes > options.queue_bytes_limit) {
    queued_bytes.fetch_sub(bytes);
    SendPlain(req, 503, "Service Unavailable: too many request bytes are waiting", request_id,
              start);
    return restinio::request_accepted();
  }
  // Run on this I/O thread when an inline slot is free: no hand-off to a worker and back.
  if (options.inline_handlers > 0) {
    if (inline_running.fetch_add(1) < options.inline_handlers) {
      Enter();
      try {
        Handle(req, request_id, start);
      } catch (const std::exception& e) {
        spdlog::warn("answering request failed: {}", LogText(e.what()));
      }
      queued_bytes.fetch_sub(bytes);
      inline_running.fetch_sub(1);
      Leave();
      return restinio::request_accepted();
    }
    inline_running.fetch_sub(1);
  }
  Enter();
  const bool queued = pool->TryPost([this, req, request_id, start, bytes] {
    try {
      if (Clock::now() - start > std::chrono::milliseconds(options.queue_timeout_ms)) {
        SendPlain(req, 503, "Service Unavailable: the request waited too long for a worker",
                  request_id, start);
      } else {
        Handle(req, request_id, start);
      }
    } catch (const std::exception& e) {
      // Only reached when answering itself failed (the connection is gone).
      spdlog::warn("answering request failed: {}", LogText(e.what()));
    }
    queued_bytes.fetch_sub(bytes);
    Leave();
  });
  if (!queued) {
    queued_bytes.fetch_sub(bytes);
    Leave();
    SendPlain(req, 503, "Service Unavailable: too many requests are waiting", request_id, start);
  }
  return restinio::request_accepted();
}

void Server::Impl::Fill(const restinio::request_handle_t& req, Request& request,
                        std::string request_id) {
  const auto& header = req->header();
  request.method = Upper(header.method().c_str());
  request.path = PercentDecode(header.path(), false);
  request.raw_path = std::string(header.path());
  request.raw_query = std::string(header.query());
  header.for_each_field([&](const restinio::http_header_field_t& field) {
    request.headers.Add(field.name(), field.value());
  });
  request.body = req->body();
  const auto& endpoint = req->remote_endpoint();
  request.remote_address = fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
  request.request_id = std::move(request_id);
}

// Parameters from the query, the body and the path (the path wins); a multipart body is read
// here, with RESTinio's parser.
void Server::Impl::ParseParams(Request& request, const RouteMatch& match) {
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
    const bool ready = Ready();
    response.status = ready ? 200 : 503;
    response.body = ready ? "ready" : "not ready";
  } else if (path == "/metrics") {
    response.status = 200;
    response.content_type = "text/plain; version=0.0.4; charset=utf-8";
    response.body = metrics.Render();
  } else if (path == "/api.json") {
    response.status = 200;
    response.content_type = "application/json";
    response.body = openapi;
  } else {
    response.status = 200;
    response.body = "ok";
  }
}

void Server::Impl::Handle(const restinio::request_handle_t& req, std::string request_id,
                          Clock::time_point start) {
  RequestState state;
  const Route* route = nullptr;
  try {
    Fill(req, state.request, std::move(request_id));
    if (IsOperationsPath(state.request.path)) {
      Operations(state);
    } else if (ServeStatic(options.static_files, state.request, state.response)) {
      // A file of a mounted folder (or its redirect, 304 or 404): no route, no middleware.
    } else {
      // A preflight is routed by the method it asks about.
      const bool preflight = state.request.method == "OPTIONS";
      std::string method = state.request.method;
      if (preflight) {
        const std::string asked = state.request.headers.Get("Access-Control-Request-Method");
        if (!asked.empty()) method = Upper(TrimView(asked));
      }
      const auto match = router.Find(method, state.request.path);
      if (!match) {
        state.response.status = 404;
        state.response.content_type = "text/plain; charset=utf-8";
        state.response.body = "Not Found";
      } else {
        route = match->route;
        state.route_path = route->meta.path;
        ParseParams(state.request, *match);
        const fw::Ctx ctx = options.context ? options.context(state) : fw::Ctx(nullptr, &state);
        RunChain(*route, ctx, preflight);
      }
    }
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
  const bool large = state.request.body.size() >= kTrimThreshold;
  Send(req, state, route, start);
  if (large) {
    // The request's buffers are freed; hand the memory back rather than keep it in the heap.
    state = RequestState{};
    malloc_trim(0);
  }
}

void Server::Impl::Send(const restinio::request_handle_t& req, RequestState& state,
                        const Route* route, Clock::time_point start) {
  Response& response = state.response;
  const int status = response.status <= 0 ? 200 : response.status;
  auto builder = req->create_response(
      restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                   std::string(Reason(status))});
  for (const auto& [name, value] : response.headers.items()) {
    if (EqualsIgnoreCase(name, "Content-Type") || EqualsIgnoreCase(name, "Content-Length")) {
      continue;
    }
    builder.append_header(name, value);
  }
  std::string content_type = response.content_type;
  if (content_type.empty()) content_type = response.headers.Get("Content-Type");
  if (!content_type.empty())
    builder.append_header(restinio::http_field::content_type, content_type);
  builder.append_header("X-Request-Id", state.request.request_id);
  if (stopping.load()) builder.connection_close();
  builder.set_body(std::move(response.body));
  Enter();
  builder.done([this](const asio::error_code&) { Leave(); });

  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!IsOperationsPath(state.request.path)) {
    metrics.Record(route, response.envelope_code, status, seconds);
  }
  if (spdlog::should_log(spdlog::level::info)) {
    spdlog::info("{} {} {} code={} {:.2f}ms id={}", LogText(state.request.method),
                 LogText(state.request.path), status,
                 response.envelope_code ? std::to_string(*response.envelope_code) : "-",
                 seconds * 1e3, LogText(state.request.request_id));
  }
}

void Server::Impl::SendPlain(const restinio::request_handle_t& req, int status, std::string body,
                             const std::string& request_id, Clock::time_point start) {
  auto builder = req->create_response(
      restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(status)},
                                   std::string(Reason(status))});
  builder.append_header(restinio::http_field::content_type, "text/plain; charset=utf-8");
  builder.append_header("X-Request-Id", request_id);
  if (status == 503 && stopping.load()) builder.connection_close();
  builder.set_body(std::move(body));
  Enter();
  builder.done([this](const asio::error_code&) { Leave(); });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 200) metrics.Record(nullptr, std::nullopt, status, seconds);
  if (spdlog::should_log(spdlog::level::info)) {
    spdlog::info("{} {} {} code=- {:.2f}ms id={}", LogText(req->header().method().c_str()),
                 LogText(PercentDecode(req->header().path(), false)), status, seconds * 1e3,
                 LogText(request_id));
  }
}

// Runs the readiness probe over and over on its own thread; a probe that hangs only makes the
// last result grow old, which /readyz reports as "not ready".
void Server::Impl::ProbeReadiness() {
  do {
    const bool ok = options.ready();
    ready_ok.store(ok);
    ready_at.store(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
  } while (Sleep(std::chrono::milliseconds(std::max(options.ready_interval_ms, 10))));
}

// RESTinio drops a failed accept without trying again (after a few, nobody accepts any more):
// when connections wait in the listen backlog, the connection limit is not reached and no
// connection was accepted for two looks in a row, the listening socket is opened afresh on the
// same address, which starts accepting again. Failures are logged with the open-file limit.
//
// At the connection limit with connections waiting in the backlog, the open connections that
// have waited longest for a request (idle ones, slow senders) are shut down to make room, a
// quarter of the limit at most per look and only those that have waited `kMinWait` or more, so
// that a client that has just been let in has time to send its request. Without this, idle
// connections alone would keep every new client out until RESTinio's read timeout.
void Server::Impl::WatchAcceptor() {
  constexpr auto kPeriod = std::chrono::milliseconds(200);
  constexpr auto kMinWait = std::chrono::milliseconds(1500);
  constexpr auto kReportEvery = std::chrono::seconds(10);
  std::uint64_t last_accepted = connections->accepted();
  int stalled = 0;
  bool closed = false;  // a reopening failed: the listening socket is closed
  std::size_t shut_unreported = 0;
  auto reported = Clock::now() - kReportEvery;
  while (Sleep(kPeriod)) {
    if (closed) {
      closed = !Reopen();
      if (closed) Sleep(std::chrono::seconds(1));
      continue;
    }
    const std::uint64_t accepted = connections->accepted();
    bool waiting = false;
    if (const int fd = listen_fd.load(); fd >= 0) {
      pollfd probe{fd, POLLIN, 0};
      waiting = ::poll(&probe, 1, 0) > 0 && (probe.revents & POLLIN) != 0;
    }
    // With room to spare: a closed connection leaves RESTinio's count a moment after ours.
    const auto spare = static_cast<std::int64_t>(std::max<std::size_t>(2, max_connections / 100));
    const bool below_limit = connections->open() + std::max(options.io_threads, 1) + spare <
                             static_cast<std::int64_t>(max_connections);
    if (waiting && !below_limit) {
      shut_unreported += waiting_reads.ShutDownOldest(
          std::max<std::size_t>(static_cast<std::size_t>(spare), max_connections / 4), kMinWait);
    }
    if (shut_unreported > 0 && Clock::now() - reported >= kReportEvery) {
      spdlog::warn(
          "connection limit {} reached with clients waiting: {} connections that waited longest "
          "for a request were closed",
          max_connections, shut_unreported);
      shut_unreported = 0;
      reported = Clock::now();
    }
    stalled = waiting && below_limit && accepted == last_accepted ? stalled + 1 : 0;
    last_accepted = accepted;
    if (stalled < 2) continue;
    stalled = 0;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    spdlog::error(
        "accepting connections failed ({} open, open-file limit {}): reopening the listening "
        "socket",
        connections->open(), static_cast<std::uint64_t>(files.rlim_cur));
    closed = !Reopen();
    if (closed) Sleep(std::chrono::seconds(1));
  }
}

bool Server::Impl::Reopen() {
  std::promise<std::string> closed;
  auto closed_future = closed.get_future();
  server->close_async([&closed]() noexcept { closed.set_value({}); },
                      [&closed](std::exception_ptr) noexcept { closed.set_value("close"); });
  closed_future.wait();
  listen_fd.store(-1);
  std::promise<std::string> opened;
  auto opened_future = opened.get_future();
  server->open_async([&opened]() noexcept { opened.set_value({}); },
                     [&opened](std::exception_ptr error) noexcept {
                       try {
                         std::rethrow_exception(error);
                       } catch (const std::exception& e) {
                         opened.set_value(e.what()[0] ? e.what() : "unknown error");
                       } catch (...) {
                         opened.set_value("unknown error");
                       }
                     });
  const std::string failure = opened_future.get();
  if (!failure.empty()) {
    spdlog::error("reopening the listening socket failed: {}", failure);
    return false;
  }
  spdlog::warn("listening socket reopened; accepting connections again");
  return true;
}

// ---- Public face ----------------------------------------------------------------------------

Server::Server(ServerOptions options, Router router)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router))) {}

Server::~Server() {
  Stop();
}

int Server::port() const {
  return impl_->port.load();
}

fw::Status Server::Start() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.stop_mutex);
    if (impl.started) return Fail(Error::Internal("the http server is already started"));
    impl.started = true;
  }
  const std::string& address = impl.options.address;
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  std::string host = address.substr(0, colon);
  int port = 0;
  try {
    port = std::stoi(address.substr(colon + 1));
  } catch (const std::exception&) {
    return Fail(Error::Internal("server address must be host:port, got \"" + address + "\""));
  }
  if (port < 0 || port > 65535) return Fail(Error::Internal("server port out of range"));
  if (host.empty()) host = "0.0.0.0";

  // The connection limit stays well below the open-file limit: the pools, the log and the
  // listening socket need descriptors too, and an accept that fails for want of one is lost.
  rlimit files{};
  impl.max_connections = std::max<std::size_t>(impl.options.max_connections, 1);
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto allowed = static_cast<std::size_t>(files.rlim_cur / 4 * 3);
    if (allowed < impl.max_connections) {
      spdlog::warn("server.maxConnections {} lowered to {} (open-file limit {})",
                   impl.max_connections, std::max<std::size_t>(allowed, 1),
                   static_cast<std::uint64_t>(files.rlim_cur));
      impl.max_connections = std::max<std::size_t>(allowed, 1);
    }
  }

  FrameLimits::Settings limits;
  limits.body_limit = impl.options.body_limit;
  limits.url_limit = kUrlLimit;
  limits.field_limit = kFieldLimit;
  limits.field_count = kFieldCount;
  limits.on_refused = [&impl](int status, const std::string& what) {
    impl.metrics.Record(nullptr, std::nullopt, status, 0);
    spdlog::info("request refused: {} {}", status, LogText(what));
  };
  limits.waiting = &impl.waiting_reads;
  asio::make_service<FrameLimits>(impl.io, std::move(limits));

  try {
    restinio::server_settings_t<Traits> settings;
    settings.address(host)
        .port(static_cast<std::uint16_t>(port))
        .request_handler(
            [&impl](const restinio::request_handle_t& req) { return impl.OnRequest(req); })
        // Above the framing check's limits, which answer first.
        .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}
                                      .max_body_size(impl.options.body_limit + 1)
                                      .max_url_size(kUrlLimit * 2)
                                      .max_field_name_size(kFieldLimit * 2)
                                      .max_field_value_size(kFieldLimit * 2)
                                      .max_field_count(kFieldCount * 2))
        .max_parallel_connections(impl.max_connections)
        .connection_state_listener(impl.connections)
        // Requests may wait for a worker; RESTinio must not give up on them first.
        .handle_request_timeout(
            std::chrono::seconds(std::max(120, impl.options.shutdown_grace_s + 60)))
        .concurrent_accepts_count(static_cast<std::size_t>(std::max(impl.options.io_threads, 1)))
        .acceptor_post_bind_hook([&impl](asio::ip::tcp::acceptor& acceptor) {
          // Reopened after a stall: the same address again (port 0 would pick another).
          if (impl.bound && acceptor.local_endpoint() != *impl.bound) {
            acceptor.close();
            acceptor.open(impl.bound->protocol());
            acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
            acceptor.bind(*impl.bound);
          }
          impl.bound = acceptor.local_endpoint();
          impl.port.store(acceptor.local_endpoint().port());
          impl.listen_fd.store(acceptor.native_handle());
        });
    impl.server =
        std::make_unique<HttpServer>(restinio::external_io_context(impl.io), std::move(settings));
  } catch (const std::exception& e) {
    return Fail(Error::Internal(std::string("http server settings: ") + e.what()));
  }

  impl.pool = std::make_unique<WorkerPool>(impl.options.workers, impl.options.queue_limit);
  impl.work.emplace(asio::make_work_guard(impl.io));
  // Inline requests block the thread they run on: `io_threads` more stay free for reading,
  // writing and /livez while every inline slot is taken.
  const int io_threads =
      std::max(impl.options.io_threads, 1) + std::max(impl.options.inline_handlers, 0);
  for (int i = 0; i < io_threads; ++i) {
    impl.io_threads.emplace_back([&impl] { impl.io.run(); });
  }

  std::promise<std::string> opened;
  auto opened_future = opened.get_future();
  impl.server->open_async([&opened]() noexcept { opened.set_value({}); },
                          [&opened](std::exception_ptr error) noexcept {
                            try {
                              std::rethrow_exception(error);
                            } catch (const std::exception& e) {
                              opened.set_value(e.what()[0] ? e.what() : "unknown error");
                            } catch (...) {
                              opened.set_value("unknown error");
                            }
                          });
  const std::string failure = opened_future.get();
  if (!failure.empty()) {
    Stop();
    return Fail(Error::Internal("http server cannot listen on " + address + ": " + failure));
  }
  if (impl.options.ready) impl.ready_thread = std::thread([&impl] { impl.ProbeReadiness(); });
  impl.accept_thread = std::thread([&impl] { impl.WatchAcceptor(); });
  return Ok();
}

void Server::Stop() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  if (!impl.started || impl.stopped) return;
  {
    std::lock_guard watch(impl.watch_mutex);
    impl.stopping.store(true);
  }
  impl.watch_wake.notify_all();
  // The acceptor watch first: it must not reopen what is being closed.
  if (impl.accept_thread.joinable()) impl.accept_thread.join();

  // 1. No new connections.
  if (impl.server) {
    std::promise<void> closed;
    auto closed_future = closed.get_future();
    impl.server->close_async([&closed]() noexcept { closed.set_value(); },
                             [&closed](std::exception_ptr) noexcept { closed.set_value(); });
    closed_future.wait_for(std::chrono::seconds(5));
  }
  // 2. Requests in flight finish and their answers are written, within the grace period.
  {
    std::unique_lock flight(impl.flight_mutex);
    impl.flight_done.wait_for(flight, std::chrono::seconds(impl.options.shutdown_grace_s),
                              [&impl] { return impl.in_flight == 0; });
  }
  // 3. The threads. A readiness probe still running is waited for (it is bounded by the
  // timeouts of the database and Redis clients).
  if (impl.pool) impl.pool->Shutdown();
  impl.work.reset();
  impl.io.stop();
  for (std::thread& t : impl.io_threads) {
    if (t.joinable()) t.join();
  }
  impl.io_threads.clear();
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
