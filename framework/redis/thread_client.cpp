#include "framework/redis/thread_client.h"

#include <sys/time.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "framework/io/wait.h"

namespace fw::redis {
namespace {

// What RedisError puts before a text; a pool's failure already carries it.
constexpr std::string_view kPrefix = "redis: ";

timeval ToTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

}  // namespace

struct ThreadClient::Context {
  Context(redisContext* made, std::uint64_t view) : context(made), epoch(view) {}
  ~Context() { redisFree(context); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  redisContext* const context;
  const std::uint64_t epoch;  // the view of the primary it was made for
};

ThreadClient::ThreadClient(const Config& config, std::shared_ptr<Primaries> primaries)
    : config_(config), failover_(!config.sentinels.empty()), view_(std::move(primaries)) {
  io::PoolHooks<Context> hooks;
  hooks.connect = [this](Clock::time_point) { return Connect(); };
  hooks.none_free = [] { return RedisError("no connection available in the pool"); };
  contexts_ = std::make_unique<io::ThreadPool<Context>>(
      config_.pool_size, milliseconds(config_.connect_timeout_ms), std::move(hooks));
}

ThreadClient::~ThreadClient() = default;

bool ThreadClient::Current(const Context& context) {
  std::lock_guard guard(view_mutex_);
  return context.epoch == epoch_;
}

fw::Result<Endpoint> ThreadClient::Primary() {
  std::size_t first = 0;
  {
    std::lock_guard guard(view_mutex_);
    if (view_.primary) return *view_.primary;
    first = view_.first_sentinel;
  }
  auto found = FindPrimary(config_, first, Clock::now() + milliseconds(config_.connect_timeout_ms));
  if (!found) return fw::Fail(RedisError(found.error()));
  std::lock_guard guard(view_mutex_);
  view_.first_sentinel = first;
  view_.Learn(config_, *found, Clock::now());
  return found->primary;
}

void ThreadClient::ForgetPrimary() {
  if (!failover_) return;
  {
    std::lock_guard guard(view_mutex_);
    view_.primary.reset();
    ++epoch_;
  }
  contexts_->DropIdle();
}

void ThreadClient::RecheckPrimary() {
  std::size_t first = 0;
  Endpoint current;
  {
    std::lock_guard guard(view_mutex_);
    if (!view_.primary || Clock::now() - view_.checked_at < kRecheckEvery) return;
    view_.checked_at = Clock::now();
    current = *view_.primary;
    first = view_.first_sentinel;
  }
  auto found = FindPrimary(
      config_, first,
      Clock::now() + std::min(kRecheckBudget, milliseconds(config_.connect_timeout_ms)));
  if (!found || found->primary == current) return;
  {
    std::lock_guard guard(view_mutex_);
    view_.first_sentinel = first;
    view_.Learn(config_, *found, Clock::now());
    ++epoch_;
  }
  contexts_->DropIdle();
}

fw::Result<std::unique_ptr<ThreadClient::Context>> ThreadClient::Connect() {
  Endpoint target{config_.host, config_.port};
  std::uint64_t epoch = 0;
  {
    std::lock_guard guard(view_mutex_);
    epoch = epoch_;
  }
  if (failover_) {
    auto primary = Primary();
    if (!primary) return fw::Fail(primary.error());
    target = *primary;
  }
  redisContext* c = redisConnectWithTimeout(target.host.c_str(), target.port,
                                            ToTimeval(config_.connect_timeout_ms));
  if (c == nullptr) return fw::Fail(RedisError("cannot allocate a context"));
  auto made = std::make_unique<Context>(c, epoch);
  if (c->err != 0) {
    ForgetPrimary();
    return fw::Fail(RedisError(std::string("connect failed: ") + c->errstr));
  }
  if (redisSetTimeout(c, ToTimeval(config_.command_timeout_ms)) != REDIS_OK) {
    return fw::Fail(RedisError("cannot set the command timeout"));
  }
  auto setup = [&](const Words& words) -> fw::Result<ReplyPtr> {
    ReplyPtr reply = Command(c, words);
    if (!reply) {
      ForgetPrimary();
      return fw::Fail(RedisError(words[0] + " failed: " + c->errstr));
    }
    if (reply->type == REDIS_REPLY_ERROR) {
      return fw::Fail(RedisError(words[0] + " refused: " + std::string(Text(*reply))));
    }
    return reply;
  };
  if (!config_.password.empty()) FW_TRY(setup({"AUTH", config_.password}));
  if (config_.db != 0) FW_TRY(setup({"SELECT", std::to_string(config_.db)}));
  if (failover_) {
    auto role = setup({"ROLE"});
    if (!role) return fw::Fail(role.error());
    if (!IsPrimaryRole(**role)) {
      ForgetPrimary();
      return fw::Fail(RedisError(
          "the server named by the Sentinels is not the primary (its role: " + RoleOf(**role) +
          ")"));
    }
  }
  return made;
}

std::expected<ReplyPtr, Failed> ThreadClient::Send(const Words& words, Clock::time_point) {
  if (failover_) RecheckPrimary();
  auto lease = contexts_->Acquire([](const Context&) { return true; });
  // With Sentinels: no connection to the primary (refused, not the primary, none named).
  if (!lease) {
    std::string why = lease.error().What();
    if (why.starts_with(kPrefix)) why.erase(0, kPrefix.size());
    return std::unexpected(Failed{std::move(why), Failure::kUnsent});
  }
  redisContext* c = lease->get()->context;
  ReplyPtr reply = Command(c, words);
  const int error_number = errno;
  // A context to a server that is no longer taken for the primary is not kept either.
  if (!reply || c->err != 0 || !Current(*lease->get())) lease->MarkBroken();
  if (!reply) {
    // A pooled context whose connection was closed under it (Redis restarted, its idle timeout)
    // fails at once on first use: the server closed the connection before the command reached
    // it, so it did not run (at worst, when the close raced the write, a counter of the rate
    // limiter counts one hit twice). A command that timed out is not sent again: the server is
    // slow, not gone, and a second wait would double it.
    const bool timed_out =
        c->err == REDIS_ERR_IO && (error_number == EAGAIN || error_number == EWOULDBLOCK);
    const bool stale =
        lease->reused() && !timed_out && (c->err == REDIS_ERR_IO || c->err == REDIS_ERR_EOF);
    Failed failed{std::string(c->errstr), timed_out ? Failure::kTimedOut : Failure::kLost, stale};
    // The other idle contexts are as old as this one; with Sentinels they go too (to the same
    // server), and the primary is asked for again before the next connection.
    if (stale || failover_) {
      lease->Discard();
    } else {
      lease->Release();
    }
    ForgetPrimary();
    return std::unexpected(std::move(failed));
  }
  if (failover_ && IsNotPrimaryReply(*reply)) {
    lease->MarkBroken();
    lease->Release();
    ForgetPrimary();
    return std::unexpected(Failed{
        "the server is no longer the primary: " + std::string(Text(*reply)), Failure::kNotPrimary});
  }
  return reply;
}

}  // namespace fw::redis
