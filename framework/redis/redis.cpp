#include "framework/redis/redis.h"

#include <hiredis/hiredis.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "framework/io/wait.h"

namespace fw::redis {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// While the Sentinels still name a server that refused the connection or is not the primary,
// each loop (and the plain threads' pool) tries again no sooner than this.
constexpr milliseconds kRetryPause{50};
// How often a connection that works asks the Sentinels whether its server is still the
// primary (a failover that left the old primary reachable: it takes writes until the Sentinels
// turn it into a replica, seconds later), and how long that question may take at most.
constexpr milliseconds kRecheckEvery{1000};
constexpr milliseconds kRecheckBudget{50};

timeval ToTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

fw::Error RedisError(const std::string& what) {
  return fw::Error::Internal("redis: " + what);
}

std::string Describe(const Endpoint& at) {
  return at.host.find(':') != std::string::npos ? "[" + at.host + "]:" + std::to_string(at.port)
                                                : at.host + ":" + std::to_string(at.port);
}

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// The argument words of a command in hiredis's form: pointers and lengths.
struct Argv {
  explicit Argv(const std::vector<std::string>& words) {
    pointers.reserve(words.size());
    lengths.reserve(words.size());
    for (const auto& w : words) {
      pointers.push_back(w.data());
      lengths.push_back(w.size());
    }
  }
  [[nodiscard]] int count() const { return static_cast<int>(pointers.size()); }
  std::vector<const char*> pointers;
  std::vector<std::size_t> lengths;
};

struct ReaderDeleter {
  void operator()(redisReader* reader) const { redisReaderFree(reader); }
};

std::string_view Text(const redisReply& reply) {
  return {reply.str, reply.len};
}

// One command on a context. A null reply means the context itself failed (it is then unusable).
ReplyPtr Command(redisContext* context, const std::vector<std::string>& words) {
  Argv argv(words);
  void* raw = redisCommandArgv(context, argv.count(), argv.pointers.data(), argv.lengths.data());
  return ReplyPtr(static_cast<redisReply*>(raw));
}

// Appends `words` to `out` in the protocol's form.
void Format(const std::vector<std::string>& words, std::string& out) {
  Argv argv(words);
  char* formatted = nullptr;
  const long long size =
      redisFormatCommandArgv(&formatted, argv.count(), argv.pointers.data(), argv.lengths.data());
  if (size > 0) out.append(formatted, static_cast<std::size_t>(size));
  redisFreeCommand(formatted);
}

// The reply of ROLE on the primary: ["master", offset, replicas].
bool IsPrimaryRole(const redisReply& reply) {
  return reply.type == REDIS_REPLY_ARRAY && reply.elements > 0 &&
         reply.element[0]->type == REDIS_REPLY_STRING && Text(*reply.element[0]) == "master";
}

std::string RoleOf(const redisReply& reply) {
  if (reply.type == REDIS_REPLY_ARRAY && reply.elements > 0 &&
      reply.element[0]->type == REDIS_REPLY_STRING) {
    return std::string(Text(*reply.element[0]));
  }
  return "unknown";
}

// A refusal that comes from a replica: the server this connection reached is not (or no longer)
// the primary, so the command did not run there.
bool IsNotPrimaryReply(const redisReply& reply) {
  if (reply.type != REDIS_REPLY_ERROR) return false;
  const std::string_view text = Text(reply);
  return text.starts_with("READONLY") || text.starts_with("MASTERDOWN");
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// A non-blocking socket whose connect to `at` has begun (or, on loopback, often ended already).
std::expected<UniqueFd, std::string> StartConnect(const Endpoint& at) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(at.port);
  if (const int rc = ::getaddrinfo(at.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return std::unexpected(std::string("connect failed: ") + ::gai_strerror(rc));
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  UniqueFd fd(::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(std::string("connect failed: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd.get(), found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
    return std::unexpected(std::string("connect failed: ") + std::strerror(errno));
  }
  return fd;
}

// Sends `commands` to `at` on a connection of its own and reads one reply for each, all by
// `deadline`. Every wait parks the fiber on a loop (polls on a plain thread), so the loop goes
// on meanwhile. For the few words exchanged with a Sentinel.
std::expected<std::vector<ReplyPtr>, std::string> Exchange(
    const Endpoint& at, const std::vector<std::vector<std::string>>& commands,
    Clock::time_point deadline) {
  auto fd = StartConnect(at);
  if (!fd) return std::unexpected(fd.error());
  io::FdWait wait(fd->get());  // destroyed before the descriptor is closed
  if (wait.Wait(io::FdWait::kWrite, deadline) == 0) {
    return std::unexpected("connect failed: timed out");
  }
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd->get(), SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) return std::unexpected(std::string("connect failed: ") + std::strerror(error));

  std::string out;
  for (const auto& words : commands) Format(words, out);
  for (std::size_t sent = 0; sent < out.size();) {
    const ssize_t n = ::send(fd->get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait.Wait(io::FdWait::kWrite, deadline) == 0) return std::unexpected("write timed out");
    } else {
      return std::unexpected(std::string("write failed: ") + std::strerror(errno));
    }
  }

  std::unique_ptr<redisReader, ReaderDeleter> reader(redisReaderCreate());
  std::vector<ReplyPtr> replies;
  char buffer[4096];
  while (replies.size() < commands.size()) {
    void* raw = nullptr;
    if (redisReaderGetReply(reader.get(), &raw) != REDIS_OK) {
      return std::unexpected("protocol error");
    }
    if (raw != nullptr) {
      replies.emplace_back(static_cast<redisReply*>(raw));
      continue;
    }
    const ssize_t n = ::recv(fd->get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      if (redisReaderFeed(reader.get(), buffer, static_cast<std::size_t>(n)) != REDIS_OK) {
        return std::unexpected("protocol error");
      }
    } else if (n == 0) {
      return std::unexpected("connection closed by the server");
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait.Wait(io::FdWait::kRead, deadline) == 0) return std::unexpected("no reply in time");
    } else {
      return std::unexpected(std::string("read failed: ") + std::strerror(errno));
    }
  }
  return replies;
}

struct Found {
  Endpoint primary;
  Endpoint sentinel;  // the one that named it
};

// Asks the Sentinels, in turn from `first`, where the primary of `config.master_name` is, all
// by `deadline`; `first` becomes the one that answered. The time left is shared among the
// Sentinels not asked yet, so one that does not answer leaves time for the others.
std::expected<Found, std::string> FindPrimary(const Config& config, std::size_t& first,
                                              Clock::time_point deadline) {
  const std::size_t count = config.sentinels.size();
  std::string failures;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = (first + i) % count;
    const Endpoint& sentinel = config.sentinels[index];
    const auto now = Clock::now();
    if (now >= deadline) {
      failures += (failures.empty() ? "" : "; ") + std::string("no time left to ask the others");
      break;
    }
    std::vector<std::vector<std::string>> commands;
    if (!config.sentinel_password.empty()) commands.push_back({"AUTH", config.sentinel_password});
    commands.push_back({"SENTINEL", "get-master-addr-by-name", config.master_name});
    const auto share = (deadline - now) / static_cast<Clock::rep>(count - i);
    auto replies = Exchange(sentinel, commands, now + share);
    std::string why;
    if (!replies) {
      why = replies.error();
    } else if (!config.sentinel_password.empty() && replies->front()->type == REDIS_REPLY_ERROR) {
      why = "AUTH refused: " + std::string(Text(*replies->front()));
    } else {
      const redisReply& named = *replies->back();
      if (named.type == REDIS_REPLY_ARRAY && named.elements == 2 &&
          named.element[0]->type == REDIS_REPLY_STRING &&
          named.element[1]->type == REDIS_REPLY_STRING) {
        int port = 0;
        const std::string_view text = Text(*named.element[1]);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
        if (ec == std::errc() && end == text.data() + text.size() && port > 0) {
          first = index;
          return Found{{std::string(Text(*named.element[0])), port}, sentinel};
        }
        why = "an address that cannot be read";
      } else if (named.type == REDIS_REPLY_NIL) {
        why = "it does not know " + config.master_name;
      } else if (named.type == REDIS_REPLY_ERROR) {
        why = std::string(Text(named));
      } else {
        why = "an unexpected reply";
      }
    }
    failures += (failures.empty() ? "" : "; ") + Describe(sentinel) + ": " + why;
  }
  return std::unexpected("no Sentinel named the primary of " + config.master_name + " (" +
                         failures + ")");
}

// Why a command did not get its reply, and so what may be done about it.
enum class Failure {
  kUnsent,      // no connection took it (refused, connect timed out, no primary named): not run
  kNotPrimary,  // the server reached is a replica (ROLE, READONLY): not run
  kLost,        // the connection ended after it went out: it may have run
  kTimedOut,    // no reply in time: it may have run
  kRefused,     // the connection's set-up was refused (AUTH, SELECT): trying again cannot help
};

}  // namespace

std::optional<Endpoint> ParseEndpoint(const std::string& text, int default_port) {
  std::string host = text;
  std::optional<std::string> port_text;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      port_text = host.substr(close + 2);
    }
    host = host.substr(1, close - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    if (host.find(':') != colon) return std::nullopt;  // a bare IPv6 address needs brackets
    port_text = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  int port = default_port;
  if (port_text) {
    port = 0;
    const auto [end, ec] =
        std::from_chars(port_text->data(), port_text->data() + port_text->size(), port);
    if (ec != std::errc() || end != port_text->data() + port_text->size()) return std::nullopt;
  }
  if (host.empty() || port <= 0 || port > 65535) return std::nullopt;
  return Endpoint{host, port};
}

// The primary the Sentinels last named to any connection of a pool, and how often that changed.
// Taken only when the Sentinels were asked (a connect, the check once a second).
struct Pool::Primaries {
  void Met(const Endpoint& primary) {
    std::lock_guard guard(mutex);
    if (last && *last != primary) changes.fetch_add(1, std::memory_order_relaxed);
    last = primary;
  }
  std::mutex mutex;
  std::optional<Endpoint> last;
  std::atomic<std::uint64_t> changes{0};
};

// ---- The connection of one event loop, shared by its fibers

struct Pool::LoopClient final : io::Watcher, io::Timer, io::Deferred {
  LoopClient(const Config& c, std::shared_ptr<Primaries> met)
      : config(c), failover(!c.sentinels.empty()), primaries(std::move(met)) {}
  ~LoopClient() override {
    Close("the event loop ended", Failure::kLost);
    io::Loop::Current()->Disarm(*this);
  }
  LoopClient(const LoopClient&) = delete;
  LoopClient& operator=(const LoopClient&) = delete;

  // One command waiting for its reply, on the stack of the fiber that sent it.
  struct Pending {
    io::Parking parking;
    bool setup = false;       // AUTH / SELECT / ROLE of the connection: nobody waits for it
    bool check_role = false;  // ROLE: the reply must name the primary
    Clock::time_point deadline{};
    bool done = false;  // the reply came or the command failed
    ReplyPtr reply;
    std::uint64_t connection = 0;      // the connection that carried the reply
    std::optional<std::string> error;  // why it failed
    Failure failure = Failure::kLost;
  };

  struct Delivered {
    ReplyPtr reply;
    std::uint64_t connection;
  };
  struct Failed {
    std::string error;
    Failure failure;
    bool stale;  // the connection, which had served earlier commands, ended before the reply
  };

  enum class State { kClosed, kConnecting, kOpen };

  // Sends `words` and parks until the reply comes (or the command fails), at the latest at
  // `give_up`.
  std::expected<Delivered, Failed> Command(const std::vector<std::string>& words,
                                           Clock::time_point give_up) {
    io::Loop& loop = *io::Loop::Current();
    if (state == State::kClosed) {
      if (auto opened = Open(); !opened) {
        return std::unexpected(Failed{opened.error(), Failure::kUnsent, false});
      }
    }
    const bool reused = served > 0;
    Pending pending;
    Format(words, out);
    pending.deadline =
        std::min(give_up, loop.now() + milliseconds(config.command_timeout_ms) +
                              (state == State::kConnecting ? milliseconds(config.connect_timeout_ms)
                                                           : milliseconds(0)));
    Enqueue(&pending);
    loop.Defer(*this);
    // Once a second, while the command is on its way, the Sentinels are asked whether this
    // server is still the primary.
    if (failover && !checking && state != State::kClosed && primary &&
        loop.now() - checked_at >= kRecheckEvery) {
      Recheck();
    }
    if (!pending.done) pending.parking.Park();
    if (pending.error) {
      return std::unexpected(
          Failed{*pending.error, pending.failure, pending.failure == Failure::kLost && reused});
    }
    return Delivered{std::move(pending.reply), pending.connection};
  }

  // A non-blocking connect; AUTH, SELECT and (with Sentinels) ROLE are queued ahead of every
  // command. With Sentinels, the primary is asked for first when none is known: the fiber parks
  // meanwhile, and the commands of other fibers queue behind the set-up.
  std::expected<void, std::string> Open() {
    io::Loop& loop = *io::Loop::Current();
    if (failover && loop.now() < retry_at) return std::unexpected(last_failure);
    const std::uint64_t id = ++generation;
    state = State::kConnecting;
    served = 0;
    reader = redisReaderCreate();
    if (!config.password.empty()) Setup({"AUTH", config.password}, false);
    if (config.db != 0) Setup({"SELECT", std::to_string(config.db)}, false);
    if (failover) Setup({"ROLE"}, true);
    Endpoint target{config.host, config.port};
    if (failover) {
      if (!primary) {
        auto found = FindPrimary(config, first_sentinel,
                                 Clock::now() + milliseconds(config.connect_timeout_ms));
        if (generation != id) {
          retry_at = loop.now() + kRetryPause;
          return std::unexpected("the connection was closed while the Sentinels were asked");
        }
        if (!found) return FailOpen(found.error());
        if (!known) {
          spdlog::debug("redis: the primary of {} is {}, says Sentinel {}", config.master_name,
                        Describe(found->primary), Describe(found->sentinel));
        } else if (*known != found->primary) {
          spdlog::warn("redis: the primary of {} is now {} (was {}), says Sentinel {}",
                       config.master_name, Describe(found->primary), Describe(*known),
                       Describe(found->sentinel));
        }
        primary = found->primary;
        known = found->primary;
        primaries->Met(*primary);
        checked_at = loop.now();
      }
      target = *primary;
    }
    auto started = StartConnect(target);
    if (!started) return FailOpen(started.error());
    handle = loop.Watch(started->get(), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
    if (handle < 0) return FailOpen("connect failed: cannot watch the socket");
    fd = started->release();
    return {};
  }

  // When the Sentinels name another primary than this connection's server, the connection
  // closes (the commands waiting on it fail as not run there, and are tried again) and the next
  // one goes to the primary named. No answer in time changes nothing.
  void Recheck() {
    checking = true;
    checked_at = io::Loop::Current()->now();
    const std::uint64_t id = generation;
    const Endpoint current = *primary;
    auto found = FindPrimary(
        config, first_sentinel,
        Clock::now() + std::min(kRecheckBudget, milliseconds(config.connect_timeout_ms)));
    checking = false;
    if (!found || generation != id || state == State::kClosed || found->primary == current) {
      return;
    }
    spdlog::warn("redis: the primary of {} is now {} (was {}), says Sentinel {}; reconnecting",
                 config.master_name, Describe(found->primary), Describe(current),
                 Describe(found->sentinel));
    Close("the Sentinels name another primary: " + Describe(found->primary), Failure::kNotPrimary);
    primary = found->primary;
    known = found->primary;
    primaries->Met(*primary);
    retry_at = {};
  }

  std::expected<void, std::string> FailOpen(const std::string& error) {
    Close(error, Failure::kUnsent);
    return std::unexpected(error);
  }

  void Setup(const std::vector<std::string>& words, bool check_role) {
    auto* pending = new Pending();
    pending->setup = true;
    pending->check_role = check_role;
    Format(words, out);
    pending->deadline = io::Loop::Current()->now() +
                        milliseconds(config.connect_timeout_ms + config.command_timeout_ms);
    Enqueue(pending);
  }

  void Enqueue(Pending* pending) {
    waiting.push_back(pending);
    if (!armed() || pending->deadline < armed_for) {
      armed_for = pending->deadline;
      io::Loop::Current()->Arm(*this, armed_for);
    }
  }

  // Ends the connection: every command still waiting fails with `error`. With Sentinels, the
  // next connection asks them again, and after a connection that could not take commands, no
  // sooner than the pause.
  void Close(const std::string& error, Failure failure) {
    io::Loop& loop = *io::Loop::Current();
    if (fd >= 0) {
      loop.Unwatch(handle, fd);
      ::close(fd);
    }
    fd = -1;
    handle = -1;
    if (reader != nullptr) redisReaderFree(reader);
    reader = nullptr;
    out.clear();
    sent = 0;
    state = State::kClosed;
    ++generation;
    if (failover && failure != Failure::kRefused) primary.reset();
    if (failover && (failure == Failure::kUnsent || failure == Failure::kNotPrimary)) {
      retry_at = loop.now() + kRetryPause;
      last_failure = error;
    }
    std::deque<Pending*> failed;
    failed.swap(waiting);
    for (Pending* pending : failed) {
      if (pending->setup) {
        delete pending;
        continue;
      }
      pending->error = error;
      pending->failure = failure;
      pending->done = true;
      pending->parking.Wake();
    }
  }

  // The server of connection `id` answered as a replica: it is closed (when still open), and
  // the commands waiting on it fail as not run.
  void Abandon(std::uint64_t id, const std::string& error) {
    if (id == generation && state != State::kClosed) Close(error, Failure::kNotPrimary);
  }

  // Armed for the earliest deadline of the commands waiting.
  void ArmTimer() {
    io::Loop& loop = *io::Loop::Current();
    if (waiting.empty()) {
      loop.Disarm(*this);
      return;
    }
    Clock::time_point earliest = waiting.front()->deadline;
    for (const Pending* pending : waiting) earliest = std::min(earliest, pending->deadline);
    if (!armed() || earliest != armed_for) {
      armed_for = earliest;
      loop.Arm(*this, earliest);
    }
  }

  void OnTimer() override {
    io::Loop& loop = *io::Loop::Current();
    if (waiting.empty()) return;
    Clock::time_point earliest = waiting.front()->deadline;
    for (const Pending* pending : waiting) earliest = std::min(earliest, pending->deadline);
    if (earliest > loop.now()) {
      armed_for = earliest;
      loop.Arm(*this, earliest);
      return;
    }
    if (state == State::kConnecting) {
      Close("connect failed: timed out", Failure::kUnsent);
    } else {
      Close("no reply within the command timeout", Failure::kTimedOut);
    }
  }

  // The commands of this turn go out together.
  void RunDeferred() override { Flush(); }

  void Flush() {
    if (state != State::kOpen) return;
    while (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // on EPOLLOUT
      Close(std::string("write failed: ") + std::strerror(errno), Failure::kLost);
      return;
    }
    out.clear();
    sent = 0;
  }

  void OnEvents(std::uint32_t events) override {
    if (state == State::kConnecting) {
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Close(std::string("connect failed: ") + std::strerror(error), Failure::kUnsent);
        return;
      }
      state = State::kOpen;
      Flush();
      if (state != State::kOpen) return;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
      Read();
      if (state != State::kOpen) return;
    }
    if ((events & EPOLLOUT) != 0 && sent < out.size()) Flush();
  }

  void Read() {
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (redisReaderFeed(reader, buffer, static_cast<std::size_t>(n)) != REDIS_OK) {
          Close("protocol error", Failure::kLost);
          return;
        }
        if (!Deliver()) return;
        if (static_cast<std::size_t>(n) < sizeof buffer) return;  // drained: wait for the next edge
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Close(n == 0 ? "connection closed by the server"
                   : std::string("read failed: ") + std::strerror(errno),
            Failure::kLost);
      return;
    }
  }

  // Hands each complete reply to the command it answers; false when the connection closed.
  bool Deliver() {
    for (;;) {
      void* raw = nullptr;
      if (redisReaderGetReply(reader, &raw) != REDIS_OK) {
        Close("protocol error", Failure::kLost);
        return false;
      }
      if (raw == nullptr) break;
      ReplyPtr reply(static_cast<redisReply*>(raw));
      if (waiting.empty()) {
        Close("a reply nobody asked for", Failure::kLost);
        return false;
      }
      Pending* pending = waiting.front();
      waiting.pop_front();
      ++served;
      if (pending->setup) {
        const bool check_role = pending->check_role;
        delete pending;
        if (reply->type == REDIS_REPLY_ERROR) {
          Close("connection set-up refused: " + std::string(Text(*reply)), Failure::kRefused);
          return false;
        }
        if (check_role && !IsPrimaryRole(*reply)) {
          Close("the server named by the Sentinels is not the primary (its role: " +
                    RoleOf(*reply) + ")",
                Failure::kNotPrimary);
          return false;
        }
        continue;
      }
      pending->reply = std::move(reply);
      pending->connection = generation;
      pending->done = true;
      pending->parking.Wake();
    }
    ArmTimer();
    return true;
  }

  const Config config;
  const bool failover;  // the primary is found through the Sentinels
  const std::shared_ptr<Primaries> primaries;
  State state = State::kClosed;
  int fd = -1;
  int handle = -1;
  redisReader* reader = nullptr;
  std::string out;               // commands not yet written
  std::size_t sent = 0;          // bytes of `out` written
  std::deque<Pending*> waiting;  // sent or queued, in order
  std::uint64_t served = 0;      // replies this connection delivered
  std::uint64_t generation = 0;  // changes with every connection opened or closed
  Clock::time_point armed_for{};
  // With Sentinels: this loop's primary (none: ask them before the next connect), the one it
  // last knew (for the log), where to start asking, and when a connection may be tried again.
  std::optional<Endpoint> primary;
  std::optional<Endpoint> known;
  std::size_t first_sentinel = 0;
  Clock::time_point retry_at{};
  std::string last_failure;
  Clock::time_point checked_at{};  // when the Sentinels were last asked
  bool checking = false;           // a fiber asks them now
};

Pool::LoopClient* Pool::CurrentLoopClient() {
  if (!io::CanPark()) return nullptr;
  return &io::Loop::Current()->Local<LoopClient>(
      token_, [this] { return std::make_unique<LoopClient>(config_, primaries_); });
}

// A leased context; goes back to the pool (or is discarded when broken) at scope end.
class Pool::Lease {
 public:
  Lease(Pool* pool, redisContext* context, bool reused)
      : pool_(pool), context_(context), reused_(reused) {}
  Lease(Lease&& other) noexcept
      : pool_(other.pool_),
        context_(std::exchange(other.context_, nullptr)),
        reused_(other.reused_),
        broken_(other.broken_) {}
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease() {
    if (context_ != nullptr) pool_->Release(context_, broken_);
  }
  [[nodiscard]] redisContext* get() const { return context_; }
  // Whether the context served earlier commands (it may have gone stale since).
  [[nodiscard]] bool reused() const { return reused_; }
  void MarkBroken() { broken_ = true; }

 private:
  Pool* pool_;
  redisContext* context_;
  bool reused_;
  bool broken_ = false;
};

Pool::Pool(Config config) : config_(std::move(config)), primaries_(std::make_shared<Primaries>()) {}

std::uint64_t Pool::primary_changes() const {
  return primaries_->changes.load(std::memory_order_relaxed);
}

Pool::~Pool() {
  std::lock_guard guard(lock_);
  for (redisContext* c : idle_) redisFree(c);
  idle_.clear();
  epochs_.clear();
}

fw::Result<Endpoint> Pool::ThreadsPrimary() {
  std::size_t first = 0;
  {
    std::lock_guard guard(lock_);
    if (threads_primary_) return *threads_primary_;
    first = threads_first_sentinel_;
  }
  auto found = FindPrimary(config_, first, Clock::now() + milliseconds(config_.connect_timeout_ms));
  if (!found) return fw::Fail(RedisError(found.error()));
  primaries_->Met(found->primary);
  std::lock_guard guard(lock_);
  threads_primary_ = found->primary;
  threads_first_sentinel_ = first;
  threads_checked_ = Clock::now();
  return found->primary;
}

void Pool::ForgetThreadsPrimary() {
  if (config_.sentinels.empty()) return;
  std::lock_guard guard(lock_);
  threads_primary_.reset();
  ++threads_epoch_;
}

void Pool::RecheckThreadsPrimary() {
  std::size_t first = 0;
  std::optional<Endpoint> current;
  {
    std::lock_guard guard(lock_);
    if (!threads_primary_ || Clock::now() - threads_checked_ < kRecheckEvery) return;
    threads_checked_ = Clock::now();
    current = threads_primary_;
    first = threads_first_sentinel_;
  }
  auto found = FindPrimary(
      config_, first,
      Clock::now() + std::min(kRecheckBudget, milliseconds(config_.connect_timeout_ms)));
  if (!found || found->primary == *current) return;
  spdlog::warn("redis: the primary of {} is now {} (was {}), says Sentinel {}; reconnecting",
               config_.master_name, Describe(found->primary), Describe(*current),
               Describe(found->sentinel));
  primaries_->Met(found->primary);
  {
    std::lock_guard guard(lock_);
    threads_primary_ = found->primary;
    threads_first_sentinel_ = first;
    ++threads_epoch_;
  }
  DropIdle();
}

fw::Result<redisContext*> Pool::Connect(std::uint64_t& epoch) {
  const bool failover = !config_.sentinels.empty();
  Endpoint target{config_.host, config_.port};
  {
    std::lock_guard guard(lock_);
    epoch = threads_epoch_;
  }
  if (failover) {
    auto primary = ThreadsPrimary();
    if (!primary) return fw::Fail(primary.error());
    target = *primary;
  }
  redisContext* c = redisConnectWithTimeout(target.host.c_str(), target.port,
                                            ToTimeval(config_.connect_timeout_ms));
  if (c == nullptr) return fw::Fail(RedisError("cannot allocate a context"));
  std::unique_ptr<redisContext, void (*)(redisContext*)> owned(c, redisFree);
  if (c->err != 0) {
    ForgetThreadsPrimary();
    return fw::Fail(RedisError(std::string("connect failed: ") + c->errstr));
  }
  if (redisSetTimeout(c, ToTimeval(config_.command_timeout_ms)) != REDIS_OK) {
    return fw::Fail(RedisError("cannot set the command timeout"));
  }
  auto setup = [&](const std::vector<std::string>& words) -> fw::Result<ReplyPtr> {
    ReplyPtr reply = Command(c, words);
    if (!reply) {
      ForgetThreadsPrimary();
      return fw::Fail(RedisError(std::string(words[0]) + " failed: " + c->errstr));
    }
    if (reply->type == REDIS_REPLY_ERROR) {
      return fw::Fail(RedisError(words[0] + " refused: " + std::string(Text(*reply))));
    }
    return reply;
  };
  if (!config_.password.empty()) FW_TRY(setup({"AUTH", config_.password}));
  if (config_.db != 0) FW_TRY(setup({"SELECT", std::to_string(config_.db)}));
  if (failover) {
    auto role = setup({"ROLE"});
    if (!role) return fw::Fail(role.error());
    if (!IsPrimaryRole(**role)) {
      ForgetThreadsPrimary();
      return fw::Fail(RedisError(
          "the server named by the Sentinels is not the primary (its role: " + RoleOf(**role) +
          ")"));
    }
  }
  return owned.release();
}

fw::Result<Pool::Lease> Pool::Acquire() {
  {
    std::unique_lock guard(lock_);
    auto available = [&] { return !idle_.empty() || open_ < config_.pool_size; };
    if (!returned_.wait_for(guard, milliseconds(config_.connect_timeout_ms), available)) {
      return fw::Fail(RedisError("no connection available in the pool"));
    }
    if (!idle_.empty()) {
      redisContext* c = idle_.back();
      idle_.pop_back();
      return Lease(this, c, true);
    }
    ++open_;  // reserve a slot; connect outside the lock
  }
  std::uint64_t epoch = 0;
  auto connected = Connect(epoch);
  std::lock_guard guard(lock_);
  if (!connected) {
    --open_;
    returned_.notify_one();
    return fw::Fail(connected.error());
  }
  epochs_[*connected] = epoch;
  return Lease(this, *connected, false);
}

void Pool::DropIdle() {
  std::lock_guard guard(lock_);
  for (redisContext* c : idle_) {
    epochs_.erase(c);
    redisFree(c);
  }
  open_ -= static_cast<int>(idle_.size());
  idle_.clear();
  returned_.notify_all();
}

void Pool::Release(redisContext* context, bool broken) {
  std::lock_guard guard(lock_);
  // A context to a server that is no longer taken for the primary is not kept either.
  auto epoch = epochs_.find(context);
  const bool outdated = epoch != epochs_.end() && epoch->second != threads_epoch_;
  if (broken || outdated || context->err != 0) {
    if (epoch != epochs_.end()) epochs_.erase(epoch);
    redisFree(context);
    --open_;
  } else {
    idle_.push_back(context);
  }
  returned_.notify_one();
}

template <class T, class Read>
fw::Result<T> Pool::Run(const std::vector<std::string>& words, Read read) {
  const bool failover = !config_.sentinels.empty();
  // With Sentinels, a command that did not run on the primary is tried again until then.
  const auto give_up =
      Clock::now() + milliseconds(config_.connect_timeout_ms + config_.command_timeout_ms);
  if (LoopClient* client = CurrentLoopClient()) {
    bool resent = false;
    for (;;) {
      auto sent = client->Command(words, give_up);
      std::string error;
      if (sent) {
        const redisReply& reply = *sent->reply;
        if (!failover || !IsNotPrimaryReply(reply)) {
          if (reply.type == REDIS_REPLY_ERROR) {
            return fw::Fail(RedisError(words[0] + " refused: " + std::string(Text(reply))));
          }
          return read(reply);
        }
        // Turned into a replica under this connection: so are the commands behind this one.
        error = "the server is no longer the primary: " + std::string(Text(reply));
        client->Abandon(sent->connection, error);
      } else {
        error = sent.error().error;
        // As below: a connection that had served before and ended under the command (Redis
        // restarted, its idle timeout, a primary that went away) gets the command once more on
        // a fresh connection.
        if (sent.error().stale && !resent) {
          resent = true;
          continue;
        }
        if (sent.error().failure != Failure::kUnsent &&
            sent.error().failure != Failure::kNotPrimary) {
          return fw::Fail(RedisError(words[0] + " failed: " + error));
        }
      }
      if (failover) {
        const auto at = std::max(client->retry_at, io::Loop::Current()->now());
        if (at < give_up) {
          io::SleepFor(at - io::Loop::Current()->now());
          continue;
        }
      }
      return fw::Fail(RedisError(words[0] + " failed: " + error));
    }
  }
  bool resent = false;
  if (failover) RecheckThreadsPrimary();
  for (;;) {
    auto lease = Acquire();
    if (!lease) {
      // With Sentinels: no connection to the primary (refused, not the primary, none named).
      if (failover && Clock::now() + kRetryPause < give_up) {
        io::SleepFor(kRetryPause);
        continue;
      }
      return fw::Fail(lease.error());
    }
    redisContext* c = lease->get();
    ReplyPtr reply = Command(c, words);
    const int error_number = errno;
    if (!reply) {
      lease->MarkBroken();
      // A pooled context whose connection was closed under it (Redis restarted, idle timeout)
      // fails at once on first use. The other idle contexts are as old as this one, so they are
      // all dropped and the command is sent once more on a fresh connection. The server closed
      // that connection before the command reached it, so it did not run; at worst (the close
      // raced the write) a counter of the rate limiter counts one hit twice. A command that timed
      // out is not sent again: the server is slow, not gone, and a second wait would double it.
      const bool timed_out =
          c->err == REDIS_ERR_IO && (error_number == EAGAIN || error_number == EWOULDBLOCK);
      const bool stale =
          lease->reused() && !timed_out && (c->err == REDIS_ERR_IO || c->err == REDIS_ERR_EOF);
      // With Sentinels the primary is asked for again before the next connection, and the
      // other idle contexts, to the same server, go too.
      ForgetThreadsPrimary();
      if (stale && !resent) {
        resent = true;
        DropIdle();
        continue;
      }
      if (failover) DropIdle();
      return fw::Fail(RedisError(words[0] + " failed: " + c->errstr));
    }
    if (failover && IsNotPrimaryReply(*reply)) {
      lease->MarkBroken();
      ForgetThreadsPrimary();
      DropIdle();
      if (Clock::now() + kRetryPause < give_up) {
        io::SleepFor(kRetryPause);
        continue;
      }
      return fw::Fail(RedisError(
          words[0] + " failed: the server is no longer the primary: " + std::string(Text(*reply))));
    }
    if (reply->type == REDIS_REPLY_ERROR) {
      return fw::Fail(RedisError(words[0] + " refused: " + std::string(Text(*reply))));
    }
    return read(*reply);
  }
}

fw::Result<bool> Pool::Exists(const std::string& key) {
  return Run<bool>({"EXISTS", key}, [](const redisReply& reply) -> fw::Result<bool> {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("EXISTS: unexpected reply"));
    return reply.integer > 0;
  });
}

fw::Status Pool::SetEx(const std::string& key, std::int64_t seconds, const std::string& value) {
  return Run<void>({"SETEX", key, std::to_string(seconds), value},
                   [](const redisReply& reply) -> fw::Status {
                     if (reply.type != REDIS_REPLY_STATUS) {
                       return fw::Fail(RedisError("SETEX: unexpected reply"));
                     }
                     return fw::Ok();
                   });
}

fw::Result<std::int64_t> Pool::IncrWithExpiry(const std::string& key, std::int64_t seconds) {
  static constexpr const char* kScript =
      "local n = redis.call('INCR', KEYS[1]) "
      "if n == 1 then redis.call('EXPIRE', KEYS[1], ARGV[1]) end "
      "return n";
  return Run<std::int64_t>({"EVAL", kScript, "1", key, std::to_string(seconds)},
                           [](const redisReply& reply) -> fw::Result<std::int64_t> {
                             if (reply.type != REDIS_REPLY_INTEGER) {
                               return fw::Fail(RedisError("EVAL INCR: unexpected reply"));
                             }
                             return static_cast<std::int64_t>(reply.integer);
                           });
}

fw::Result<std::int64_t> Pool::EvalInt(const std::string& script,
                                       const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words = {"EVAL", script, std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  return Run<std::int64_t>(words, [](const redisReply& reply) -> fw::Result<std::int64_t> {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("EVAL: unexpected reply"));
    return static_cast<std::int64_t>(reply.integer);
  });
}

fw::Result<std::vector<std::int64_t>> Pool::EvalInts(const std::string& script,
                                                     const std::vector<std::string>& keys,
                                                     const std::vector<std::string>& args) {
  std::vector<std::string> words = {"EVAL", script, std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  using Ints = std::vector<std::int64_t>;
  return Run<Ints>(words, [](const redisReply& reply) -> fw::Result<Ints> {
    if (reply.type != REDIS_REPLY_ARRAY) return fw::Fail(RedisError("EVAL: unexpected reply"));
    Ints out;
    out.reserve(reply.elements);
    for (std::size_t i = 0; i < reply.elements; ++i) {
      const redisReply* element = reply.element[i];
      if (element->type == REDIS_REPLY_NIL) {
        out.push_back(0);
      } else if (element->type == REDIS_REPLY_INTEGER) {
        out.push_back(static_cast<std::int64_t>(element->integer));
      } else {
        return fw::Fail(RedisError("EVAL: unexpected reply"));
      }
    }
    return out;
  });
}

fw::Result<std::vector<std::optional<std::string>>> Pool::MGet(
    const std::vector<std::string>& keys) {
  std::vector<std::string> words = {"MGET"};
  words.insert(words.end(), keys.begin(), keys.end());
  using Values = std::vector<std::optional<std::string>>;
  return Run<Values>(words, [n = keys.size()](const redisReply& reply) -> fw::Result<Values> {
    if (reply.type != REDIS_REPLY_ARRAY || reply.elements != n) {
      return fw::Fail(RedisError("MGET: unexpected reply"));
    }
    Values values(n);
    for (std::size_t i = 0; i < n; ++i) {
      const redisReply* item = reply.element[i];
      if (item != nullptr && item->type == REDIS_REPLY_STRING) {
        values[i] = std::string(item->str, item->len);
      }
    }
    return values;
  });
}

fw::Result<std::int64_t> Pool::GetInt(const std::string& key) {
  return Run<std::int64_t>({"GET", key}, [](const redisReply& reply) -> fw::Result<std::int64_t> {
    if (reply.type == REDIS_REPLY_NIL) return std::int64_t{0};
    if (reply.type != REDIS_REPLY_STRING) return fw::Fail(RedisError("GET: unexpected reply"));
    std::int64_t value = 0;
    const char* end = reply.str + reply.len;
    auto [ptr, ec] = std::from_chars(reply.str, end, value);
    if (ec != std::errc() || ptr != end) return fw::Fail(RedisError("GET: not a number"));
    return value;
  });
}

fw::Status Pool::Del(const std::string& key) {
  return Run<void>({"DEL", key}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("DEL: unexpected reply"));
    return fw::Ok();
  });
}

fw::Status Pool::Ping() {
  return Run<void>({"PING"}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_STATUS) return fw::Fail(RedisError("PING: unexpected reply"));
    return fw::Ok();
  });
}

}  // namespace fw::redis
