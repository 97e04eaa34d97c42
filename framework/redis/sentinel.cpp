/*
 * Asks the configured Sentinels one after another for the primary's address and tracks how the
 * answer changes. FindPrimary gives each Sentinel a share of the remaining time and puts the
 * question through Exchange, which opens a socket, sends all commands together and parses until it
 * has one reply for each. The first readable address ends the search. PrimaryView::Learn takes
 * such a result into one set of connections and reports it to Primaries, whose record is guarded
 * by a mutex.
 */
#include "framework/redis/sentinel.h"

#include <sys/socket.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/io/socket.h"
#include "framework/io/wait.h"
#include "framework/redis/reply.h"

namespace fw::redis {
namespace {

using Clock = std::chrono::steady_clock;

struct ReaderDeleter {
  void operator()(redisReader* reader) const { redisReaderFree(reader); }
};

// Sends `commands` to `at` on a connection of its own and reads one reply for each, all by
// `deadline`. Every wait parks the fiber on a loop (polls on a plain thread), so the loop goes
// on meanwhile. For the few words exchanged with a Sentinel.
std::expected<std::vector<ReplyPtr>, std::string> Exchange(const Endpoint& at,
                                                           const std::vector<Words>& commands,
                                                           Clock::time_point deadline) {
  auto fd = io::StartConnect(at.host, at.port);
  if (!fd) return std::unexpected(fd.error());
  io::FdWait wait(fd->get());  // destroyed before the descriptor is closed
  if (wait.Wait(io::FdWait::kWrite, deadline) == 0) {
    return std::unexpected("connect failed: timed out");
  }
  // Becoming writable only shows that the connection attempt has ended; SO_ERROR tells whether it
  // succeeded or, for example, was refused.
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd->get(), SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) return std::unexpected(std::string("connect failed: ") + std::strerror(error));

  std::string out;
  // All commands go into one buffer, so AUTH and the query after it share a round trip. Replies
  // come back in command order.
  for (const auto& words : commands) Format(words, out);
  for (std::size_t sent = 0; sent < out.size();) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which
    // would by default end the process. A short write advances `sent`, and the loop sends the
    // rest.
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
    // A null reply with REDIS_OK means the buffered bytes do not yet hold a complete reply.
    // Parsing before each recv matters because one read may bring several replies, and waiting for
    // more bytes after the last would stall until the deadline.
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

}  // namespace

std::expected<Found, std::string> FindPrimary(const Config& config, std::size_t& first,
                                              Clock::time_point deadline) {
  const std::size_t count = config.sentinels.size();
  std::string failures;
  for (std::size_t i = 0; i < count; ++i) {
    // The search wraps around: with three Sentinels and `first` at 2, the order is 2, 0, 1. An
    // empty list never enters the loop, so the modulo cannot divide by zero.
    const std::size_t index = (first + i) % count;
    const Endpoint& sentinel = config.sentinels[index];
    const auto now = Clock::now();
    if (now >= deadline) {
      failures += (failures.empty() ? "" : "; ") + std::string("no time left to ask the others");
      break;
    }
    std::vector<Words> commands;
    if (!config.sentinel_password.empty()) commands.push_back({"AUTH", config.sentinel_password});
    commands.push_back({"SENTINEL", "get-master-addr-by-name", config.master_name});
    // With 240 ms left and three Sentinels to ask, the first gets 80 ms. If it uses all of that,
    // the next gets 160 / 2 = 80 ms; if it fails at once, the next gets about 120 ms. The last one
    // gets whatever remains.
    const auto share = (deadline - now) / static_cast<Clock::rep>(count - i);
    auto replies = Exchange(sentinel, commands, now + share);
    std::string why;
    if (!replies) {
      // Exchange succeeds only with one reply per command, so front() and back() exist. Without a
      // password they are the same reply, hence the password test before reading front() as the
      // answer to AUTH.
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
        // The whole text must be a number: "6379" passes, while "6379x" stops early and is
        // rejected, as are zero and negative ports.
        if (ec == std::errc() && end == text.data() + text.size() && port > 0) {
          // Changed only on success, so a search that fails everywhere leaves the starting point
          // alone.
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

void Primaries::Met(const Endpoint& primary) {
  std::lock_guard guard(mutex_);
  // The first primary seen is not a change. For the reports A, A, B, B the count rises once, at
  // the first B, because `last_` already holds B when another loop reports it.
  if (last_ && *last_ != primary) changes_.fetch_add(1, std::memory_order_relaxed);
  last_ = primary;
}

void PrimaryView::Learn(const Config& config, const Found& found, Clock::time_point now) {
  if (primaries) primaries->Met(found.primary);
  // Compared with `known` rather than `primary`, so a change is still logged after `primary` was
  // forgotten, and finding the same server again logs nothing. Both fields are overwritten only
  // after the old address has been logged.
  if (!known) {
    spdlog::debug("redis: the primary of {} is {}, says Sentinel {}", config.master_name,
                  Describe(found.primary), Describe(found.sentinel));
  } else if (*known != found.primary) {
    spdlog::warn("redis: the primary of {} is now {} (was {}), says Sentinel {}",
                 config.master_name, Describe(found.primary), Describe(*known),
                 Describe(found.sentinel));
  }
  primary = found.primary;
  known = found.primary;
  checked_at = now;
}

}  // namespace fw::redis
