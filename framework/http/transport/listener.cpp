/*
 * Opens the listening socket and turns waiting clients into connections owned by event loops. Run
 * polls the socket, checks the process-wide limit and takes a place in the client address's share
 * for each accepted descriptor; Hand then raises the counts and posts the descriptor to the loop
 * LeastLoaded picks. At the limit, MakeRoom posts shedding work to the loops instead. The rotating
 * start index is a plain integer, so Run must not run on two threads at once.
 */
#include "framework/http/transport/listener.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "framework/http/transport/http1.h"

namespace fw::http::transport {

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
  // IPv6 hosts get no brackets here: ::1 with port 8080 gives "::1:8080". A family other than the
  // two above gives ":0" and an empty address.
  return {fmt::format("{}:{}", host, port), std::string(host)};
}

void RefuseAtAccept(int fd, std::string_view body) {
  const std::string answer = ClosingAnswer(503, body);
  // One non-blocking attempt whose result is ignored, so a slow or vanished client cannot hold up
  // the accept thread; MSG_NOSIGNAL turns a SIGPIPE into a plain error.
  [[maybe_unused]] const auto sent =
      ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

Error CannotListen(const std::string& address, std::string_view why) {
  return Error::Internal("http server cannot listen on " + address + ": " + std::string(why));
}

}  // namespace

Result<int> Listen(const std::string& address, int& bound_port) {
  const Error malformed =
      Error::Internal("server address must be host:port, got \"" + address + "\"");
  // The last colon separates the port, so "[::1]:8080" splits into "[::1]" and "8080"; the
  // brackets then go because getaddrinfo takes the bare address.
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return Fail(malformed);
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  const std::string port_text = address.substr(colon + 1);
  // At most five digits keeps std::stoi from throwing: "99999" gets as far as the range check,
  // while "123456" and "-1" are malformed.
  if (port_text.empty() || port_text.size() > 5 ||
      !std::all_of(port_text.begin(), port_text.end(),
                   [](unsigned char c) { return c >= '0' && c <= '9'; })) {
    return Fail(malformed);
  }
  if (std::stoi(port_text) > 65535) return Fail(Error::Internal("server port out of range"));
  if (host.empty()) host = "0.0.0.0";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port_text.c_str(), &hints, &found); rc != 0) {
    return Fail(CannotListen(address, ::gai_strerror(rc)));
  }
  // Frees the address list on every return below; `found` is still read by socket and bind, so the
  // owner must live until then.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(CannotListen(address, std::strerror(errno)));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return Fail(CannotListen(address, std::strerror(error)));
  }
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
  // Read back from the socket, since with port 0 the kernel has chosen the number.
  bound_port = local.ss_family == AF_INET6
                   ? ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port)
                   : ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
  return fd;
}

// Needs at least one loop: the modulo below would otherwise divide by zero.
LoopServer* Acceptor::LeastLoaded() {
  LoopServer* best = nullptr;
  std::size_t fewest = SIZE_MAX;
  // From a rotating start, so equal loads take turns.
  const std::size_t n = loops_.size();
  const std::size_t start = next_loop_++ % n;
  for (std::size_t i = 0; i < n; ++i) {
    LoopServer* candidate = loops_[(start + i) % n].get();
    const std::size_t load = candidate->connections.load(std::memory_order_relaxed);
    // Strictly less keeps the first of equals. With three loops at load 2 and start 1, the order
    // is 1, 2, 0 and loop 1 wins.
    if (load < fewest) {
      fewest = load;
      best = candidate;
    }
  }
  return best;
}

void Acceptor::MakeRoom() {
  // Each loop's part of the quarter: a limit of 1000 with 4 loops gives 1000 / 4 / 4 = 62 per
  // loop. Small limits round down to 0, so the outer max still asks each loop for one.
  const std::size_t quarter = std::max<std::size_t>(
      1, shared_.max_connections / 4 / std::max<std::size_t>(loops_.size(), 1));
  for (auto& loop : loops_) {
    LoopServer* target = loop.get();
    // Shed walks the loop's own waiting list, so it is posted to run on that loop rather than
    // called from the accept thread.
    target->loop.Post([target, quarter] { target->Shed(quarter); });
  }
}

void Acceptor::Hand(int fd, std::string peer, std::string address, AddressShare* share) {
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Both counts rise before the post, so the next limit check and the next LeastLoaded already
  // include a connection that its loop has not adopted yet.
  shared_.open.fetch_add(1);
  LoopServer* target = LeastLoaded();
  target->connections.fetch_add(1, std::memory_order_relaxed);  // given back by the loop
  const bool posted =
      target->loop.Post([target, fd, share, peer = std::move(peer), address]() mutable {
        target->Adopt(fd, std::move(peer), std::move(address), share);
      });
  // The loop took nothing, so everything is undone here: the address's place, both counts and the
  // descriptor.
  if (!posted) {
    shared_.addresses.Leave(address, share);
    shared_.open.fetch_sub(1);
    target->connections.fetch_sub(1, std::memory_order_relaxed);
    ::close(fd);
  }
}

// At the limit, with clients waiting in the listen backlog, the loops shut the connections
// that have waited longest for a request (a quarter of the limit at most per look, every
// sweep), so idle or slow clients cannot keep new ones out. An accept that fails for want of a
// descriptor is tried again a moment later (logged with the limit).
void Acceptor::Run(int listen_fd) {
  constexpr auto kReportEvery = std::chrono::seconds(10);
  // Set back by a full period so that the first problem is logged at once; `shed_at` is likewise
  // old enough for the first shedding to start immediately.
  auto reported = Clock::now() - kReportEvery;
  auto shed_at = Clock::now() - std::chrono::seconds(1);
  std::size_t shed_unreported = 0;
  while (!shared_.stopping.load()) {
    const bool at_limit = shared_.open.load() >= shared_.max_connections;
    pollfd watch{listen_fd, POLLIN, 0};
    // The timeout bounds how long a stop goes unnoticed while no client arrives: 200 ms below the
    // limit, 20 ms at it.
    const int ready = ::poll(&watch, 1, at_limit ? 20 : 200);
    if (shared_.stopping.load()) break;
    if (ready <= 0 || (watch.revents & POLLIN) == 0) continue;
    if (at_limit) {
      if (Clock::now() - shed_at >= kSweepPeriod) {
        shed_at = Clock::now();
        MakeRoom();
        ++shed_unreported;
      }
      // `reported` is shared with the accept failure below, so either message holds back the other
      // for ten seconds.
      if (shed_unreported > 0 && Clock::now() - reported >= kReportEvery) {
        spdlog::warn(
            "connection limit {} reached with clients waiting: the connections that waited "
            "longest for a request were closed",
            shared_.max_connections);
        shed_unreported = 0;
        reported = Clock::now();
      }
      continue;
    }
    // Stops after 64 accepts so the outer loop can look at `stopping` again, and rereads the count
    // since each Hand raises it: with 98 open of 100, two are accepted.
    for (int i = 0; i < 64 && shared_.open.load() < shared_.max_connections; ++i) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Only this one attempt failed; others may still wait in the backlog, so the next turn
        // tries again.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          if (Clock::now() - reported >= kReportEvery) {
            rlimit files{};
            ::getrlimit(RLIMIT_NOFILE, &files);
            spdlog::error(
                "accepting connections failed ({} open, open-file limit {}): trying again",
                shared_.open.load(), static_cast<std::uint64_t>(files.rlim_cur));
            reported = Clock::now();
          }
          // The client stays in the backlog and keeps the socket readable, so without this pause
          // poll would return at once and the loop would spin. The answer can be ignored because
          // the outer loop checks `stopping`.
          sleep_(std::chrono::milliseconds(50));
        }
        // Also the normal end of a batch: an empty backlog gives EAGAIN, and control goes back to
        // poll.
        break;
      }
      auto [text, address] = PeerOf(peer);
      AddressShare* share = nullptr;
      // Must come before Hand: a refused client has raised neither the open count nor a loop's
      // count, so answering and closing is all that is left to do.
      if (!shared_.addresses.Enter(address, share)) {
        metrics_.Record(nullptr, std::nullopt, 503, 0);
        RefuseAtAccept(fd, "Service Unavailable: too many connections from this address");
        continue;
      }
      Hand(fd, std::move(text), std::move(address), share);
    }
  }
}

}  // namespace fw::http::transport
