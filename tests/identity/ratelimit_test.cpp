// Rate limits against a real Redis: per-address and per-account counters, the reset lock, and
// what each limiter does when Redis does not answer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

#include "tests/identity/identity_env.h"
#include "tests/support/redis_pause.h"
#include "utility/ecode/ecode.h"
#include "utility/ratelimit/ratelimit.h"

namespace {

// A fresh key prefix per test, so that counters of earlier runs never count.
std::string UniquePrefix() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "ratelimit-test:" + std::to_string(::getpid()) + ":" + std::to_string(now) + ":";
}

ratelimit::Settings Small() {
  ratelimit::Settings s;
  s.key_prefix = UniquePrefix();
  s.sign_in_per_address = {3, 60};
  s.sign_in_failures_per_account_address = {2, 60};
  s.sign_in_failures_per_account = {5, 60};
  s.register_per_address = {2, 60};
  s.register_per_account = {1, 60};
  s.reset_per_address = {3, 60};
  s.reset_lock_after = 3;
  s.reset_lock_s = 60;
  s.trusted_networks = {"10.9.0.0/16", "192.0.2.7", "fd00::/8"};
  return s;
}

fw::RequestState From(const std::string& peer, const std::string& forwarded = {}) {
  fw::RequestState state;
  state.request.remote_address = peer;
  if (!forwarded.empty()) state.request.headers.Add("X-Forwarded-For", forwarded);
  return state;
}

bool IsTooMany(const fw::Status& status) {
  return !status && status.error().Is(ratelimit::TooManyRequests());
}

using ratelimit::Turn;

class RateLimitTest : public ::testing::Test {
 protected:
  fw::redis::Pool redis_{identity_test::RedisConfig()};
};

TEST_F(RateLimitTest, SignInPerAddress) {
  ratelimit::Limiter limiter(Small(), &redis_);
  auto first = From("10.0.0.1:4000");
  auto other_port = From("10.0.0.1:4001");
  auto other = From("10.0.0.2:4000");
  const fw::Ctx a(nullptr, &first), a2(nullptr, &other_port), b(nullptr, &other);
  EXPECT_TRUE(limiter.SignInAttempt(a).has_value());
  EXPECT_TRUE(limiter.SignInAttempt(a2).has_value());  // the port is not part of the address
  EXPECT_TRUE(limiter.SignInAttempt(a).has_value());
  EXPECT_TRUE(IsTooMany(limiter.SignInAttempt(a)));
  EXPECT_TRUE(IsTooMany(limiter.SignInAttempt(a2)));
  EXPECT_TRUE(limiter.SignInAttempt(b).has_value());
}

// Wrong passwords count per account and client address: one address's wrong passwords are
// refused for that address only. Once the account's wrong passwords from all addresses together
// reach its ceiling, no address gets a plain password check (the caller asks for a second factor
// instead), yet none is refused either: with the second factor, each address checks within its
// own limit.
TEST_F(RateLimitTest, SignInFailuresPerAccountAndAddressUnderAnAccountCeiling) {
  ratelimit::Limiter limiter(Small(), &redis_);
  std::vector<fw::RequestState> states;
  for (int i = 0; i < 5; ++i) states.push_back(From("10.1.0." + std::to_string(i) + ":1"));
  auto from = [&](int i) { return fw::Ctx(nullptr, &states[i]); };
  for (int i = 0; i < 5; ++i) {  // right passwords give their checks back: they never count
    ASSERT_EQ(limiter.SignInTurn(from(0), "user:1"), Turn::kCounted) << i;
    limiter.SignInGiveBack(from(0), "user:1");
  }
  EXPECT_EQ(limiter.SignInTurn(from(0), "user:1"), Turn::kCounted);  // wrong: stays counted
  EXPECT_EQ(limiter.SignInTurn(from(0), "user:1"), Turn::kCounted);
  EXPECT_EQ(limiter.SignInTurn(from(0), "user:1"), Turn::kRefused);
  // Another address still signs the account in; other accounts are not touched.
  EXPECT_EQ(limiter.SignInTurn(from(1), "user:1"), Turn::kCounted);
  limiter.SignInGiveBack(from(1), "user:1");
  EXPECT_EQ(limiter.SignInTurn(from(0), "user:2"), Turn::kCounted);
  EXPECT_EQ(limiter.SignInTurn(from(0), "admin:1"), Turn::kCounted);
  // The ceiling of 5: two from address 0, two from address 1, one from address 2 ...
  EXPECT_EQ(limiter.SignInTurn(from(1), "user:1"), Turn::kCounted);
  EXPECT_EQ(limiter.SignInTurn(from(1), "user:1"), Turn::kCounted);
  EXPECT_EQ(limiter.SignInTurn(from(2), "user:1"), Turn::kCounted);
  // ... and then no address gets a plain check, a fresh one neither; the address at its own
  // limit stays refused.
  EXPECT_EQ(limiter.SignInTurn(from(3), "user:1"), Turn::kOverCeiling);
  EXPECT_EQ(limiter.SignInTurn(from(4), "user:1"), Turn::kOverCeiling);
  EXPECT_EQ(limiter.SignInTurn(from(0), "user:1"), Turn::kRefused);
  EXPECT_EQ(limiter.SignInTurn(from(3), "user:2"), Turn::kCounted);
  // With a second factor a fresh address checks within its own limit (2), and no further.
  EXPECT_TRUE(limiter.SignInFromAddress(from(3), "user:1").has_value());
  limiter.SignInGiveBack(from(3), "user:1", false);  // right: given back
  EXPECT_TRUE(limiter.SignInFromAddress(from(3), "user:1").has_value());
  EXPECT_TRUE(limiter.SignInFromAddress(from(3), "user:1").has_value());
  EXPECT_TRUE(IsTooMany(limiter.SignInFromAddress(from(3), "user:1")));
  EXPECT_TRUE(limiter.SignInFromAddress(from(2), "user:1").has_value());  // its second of 2
  EXPECT_TRUE(IsTooMany(limiter.SignInFromAddress(from(2), "user:1")));
  EXPECT_TRUE(limiter.SignInFromAddress(from(4), "user:1").has_value());
  // Checks taken past the ceiling never raise it.
  EXPECT_EQ(limiter.SignInTurn(from(4), "user:1"), Turn::kOverCeiling);
}

// The networks from which an administrator signs in past the ceiling: addresses and prefixes
// of both families; an IPv4 peer written as IPv6 counts as the IPv4 address.
TEST_F(RateLimitTest, TrustedNetworks) {
  ratelimit::Limiter limiter(Small(), &redis_);
  const std::pair<const char*, bool> cases[] = {
      {"10.9.3.4:1", true},        {"10.10.0.1:1", false},       {"192.0.2.7:80", true},
      {"192.0.2.8:80", false},     {"fd12::1:443", true},        {"fe80::1:443", false},
      {"::ffff:10.9.0.1:5", true}, {"::ffff:10.8.0.1:5", false}, {"nonsense:1", false},
  };
  for (const auto& [peer, trusted] : cases) {
    SCOPED_TRACE(peer);
    auto state = From(peer);
    EXPECT_EQ(limiter.FromTrustedNetwork(fw::Ctx(nullptr, &state)), trusted);
  }
  for (const char* entry : {"10.0.0.0/33", "10.0.0.0/", "example.org", "::/129", "1.2.3.4/x"}) {
    auto settings = Small();
    settings.trusted_networks = {entry};
    EXPECT_FALSE(ratelimit::CheckNetworks(settings).has_value()) << entry;
  }
  EXPECT_TRUE(ratelimit::CheckNetworks(Small()).has_value());
  // A one-time password is taken once, across processes.
  const ratelimit::Limiter other(Small(), &redis_);
  EXPECT_EQ(limiter.FirstUse("admin:1:totp:7", 60).value_or(false), true);
  EXPECT_EQ(limiter.FirstUse("admin:1:totp:7", 60).value_or(true), false);
  EXPECT_EQ(limiter.FirstUse("admin:1:totp:8", 60).value_or(false), true);
}

// Checks that start at once, from two server processes (two limiters with pools of their own
// on one Redis), never get past a per-account limit: each is counted before it runs, so only
// as many as the limit allows start, whatever their number.
TEST_F(RateLimitTest, ChecksStartedAtOnceOnTwoProcessesStayWithinTheAccountLimits) {
  const auto settings = Small();
  fw::redis::Pool other_redis{identity_test::RedisConfig()};
  const ratelimit::Limiter first(settings, &redis_), second(settings, &other_redis);
  struct Case {
    const char* name;
    std::function<fw::Status(const ratelimit::Limiter&)> take;
    std::int64_t limit;
  };
  auto state = From("10.0.0.7:1");
  const fw::Ctx ctx(nullptr, &state);
  const Case cases[] = {
      {"password checks",
       [&](const auto& l) -> fw::Status {
         if (l.SignInTurn(ctx, "user:3") == Turn::kCounted) return fw::Ok();
         return fw::Fail(ratelimit::TooManyRequests());
       },
       settings.sign_in_failures_per_account_address.limit},
      {"reset codes", [&](const auto& l) { return l.ResetAllowed(ctx, "user:4"); },
       settings.reset_lock_after},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kAttempts = 24;
    std::latch start(kAttempts);
    std::atomic<int> allowed{0}, refused{0};
    std::vector<std::thread> attempts;
    for (int i = 0; i < kAttempts; ++i) {
      attempts.emplace_back([&, i] {
        start.arrive_and_wait();
        const fw::Status taken = c.take(i % 2 == 0 ? first : second);
        if (taken.has_value()) {
          ++allowed;
        } else if (IsTooMany(taken)) {
          ++refused;
        }
      });
    }
    for (auto& t : attempts) t.join();
    EXPECT_EQ(allowed.load(), c.limit);
    EXPECT_EQ(refused.load(), kAttempts - c.limit);
  }
  // The wrong codes reached the setting: the account's resets from that address are locked on
  // both processes.
  ASSERT_TRUE(first.ResetFailed(ctx, "user:4").has_value());
  EXPECT_TRUE(IsTooMany(second.ResetAllowed(ctx, "user:4")));
  EXPECT_TRUE(IsTooMany(first.ResetAllowed(ctx, "user:4")));
}

TEST_F(RateLimitTest, RegistrationPerAccountFollowsTheDatabaseComparison) {
  ratelimit::Limiter limiter(Small(), &redis_);
  auto state = From("10.0.0.3:1");
  const fw::Ctx ctx(nullptr, &state);
  EXPECT_TRUE(limiter.RegisterAttempt(ctx, "Someone@Example.com").has_value());
  EXPECT_TRUE(IsTooMany(limiter.RegisterAttempt(ctx, "someone@example.com ")));
  EXPECT_TRUE(IsTooMany(limiter.RegisterAttempt(ctx, "other@example.com")));  // address: 3 > 2
}

// Wrong reset codes from one address lock the account's resets for that address (the right
// code included), and for that address only: however many addresses send wrong codes, each
// compares its own few, and another address still resets the account.
TEST_F(RateLimitTest, WrongResetCodesLockTheAccountForThatAddress) {
  ratelimit::Limiter limiter(Small(), &redis_);
  std::vector<fw::RequestState> states;
  for (int i = 0; i < 6; ++i) states.push_back(From("10.2.0." + std::to_string(i) + ":1"));
  auto from = [&](int i) { return fw::Ctx(nullptr, &states[i]); };
  for (int address = 0; address < 5; ++address) {
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(limiter.ResetAllowed(from(address), "user:9").has_value()) << address << i;
      ASSERT_TRUE(limiter.ResetFailed(from(address), "user:9").has_value()) << address << i;
    }
    EXPECT_TRUE(IsTooMany(limiter.ResetAllowed(from(address), "user:9"))) << address;
  }
  EXPECT_TRUE(limiter.ResetAllowed(from(0), "user:10").has_value());
  // Another address may still send the right code.
  ASSERT_TRUE(limiter.ResetAllowed(from(5), "user:9").has_value());
  limiter.ResetGiveBack(from(5), "user:9");
}

TEST_F(RateLimitTest, RightResetCodesNeverLock) {
  ratelimit::Limiter limiter(Small(), &redis_);
  auto state = From("10.2.1.1:1");
  const fw::Ctx ctx(nullptr, &state);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(limiter.ResetAllowed(ctx, "user:11").has_value()) << i;
    limiter.ResetGiveBack(ctx, "user:11");
  }
  for (int i = 0; i < 2; ++i) {  // two wrong codes after them: one more comparison is left
    ASSERT_TRUE(limiter.ResetAllowed(ctx, "user:11").has_value()) << i;
    ASSERT_TRUE(limiter.ResetFailed(ctx, "user:11").has_value()) << i;
  }
  EXPECT_TRUE(limiter.ResetAllowed(ctx, "user:11").has_value());
}

TEST_F(RateLimitTest, DisabledLimiterCountsNothing) {
  auto settings = Small();
  settings.enabled = false;
  ratelimit::Limiter limiter(settings, nullptr);  // not even a Redis is needed
  auto state = From("10.0.0.4:1");
  const fw::Ctx ctx(nullptr, &state);
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(limiter.SignInAttempt(ctx).has_value());
    EXPECT_TRUE(limiter.ResetAttempt(ctx).has_value());
    EXPECT_TRUE(limiter.ResetFailed(ctx, "user:1").has_value());
    EXPECT_EQ(limiter.SignInTurn(ctx, "user:1"), Turn::kCounted);
  }
  EXPECT_TRUE(limiter.ResetAllowed(ctx, "user:1").has_value());
}

TEST(ClientAddressTest, PeerUnlessFromATrustedProxy) {
  const std::vector<std::string> none;
  const std::vector<std::string> proxies = {"10.0.0.9", "10.0.0.8"};
  struct Case {
    const char* name;
    fw::RequestState state;
    const std::vector<std::string>& trusted;
    std::string want;
  };
  const Case cases[] = {
      {"peer", From("192.0.2.1:5555"), none, "192.0.2.1"},
      {"IPv6 peer", From("::1:5555"), none, "::1"},
      {"forwarded, no proxy trusted", From("192.0.2.1:1", "203.0.113.7"), none, "192.0.2.1"},
      {"forwarded by an untrusted peer", From("192.0.2.1:1", "203.0.113.7"), proxies, "192.0.2.1"},
      {"forwarded by a trusted proxy", From("10.0.0.9:1", "203.0.113.7"), proxies, "203.0.113.7"},
      {"client-written entries before the proxies are ignored",
       From("10.0.0.9:1", "1.1.1.1, 203.0.113.7, 10.0.0.8"), proxies, "203.0.113.7"},
      {"only proxies", From("10.0.0.9:1", "10.0.0.8"), proxies, "10.0.0.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ratelimit::ClientAddress(c.state.request, c.trusted), c.want);
  }
}

// Redis frozen (SIGSTOP: connections hang rather than being refused): sign-in and registration
// go on without limits, resets are refused with code 2.
TEST_F(RateLimitTest, RedisThatDoesNotAnswer) {
  ratelimit::Limiter limiter(Small(), &redis_);
  auto state = From("10.0.0.5:1");
  const fw::Ctx ctx(nullptr, &state);
  ASSERT_TRUE(redis_.Ping().has_value());
  test_support::RedisPause pause;
  if (!pause.paused()) GTEST_SKIP() << "no Redis pid file (REDIS_PID_FILE or STACK_DIR)";

  EXPECT_TRUE(limiter.SignInAttempt(ctx).has_value());
  EXPECT_EQ(limiter.SignInTurn(ctx, "user:1"), Turn::kCounted);
  EXPECT_TRUE(limiter.SignInFromAddress(ctx, "user:1").has_value());
  limiter.SignInGiveBack(ctx, "user:1");  // logged, never fails the caller
  EXPECT_TRUE(limiter.RegisterAttempt(ctx, "x@example.com").has_value());
  for (const fw::Status& reset : {limiter.ResetAttempt(ctx), limiter.ResetAllowed(ctx, "user:1"),
                                  limiter.ResetFailed(ctx, "user:1")}) {
    ASSERT_FALSE(reset.has_value());
    EXPECT_EQ(reset.error().code(), ecode::Fail.code());
    EXPECT_TRUE(reset.error().IsCoded());
  }
  pause.Resume();
  EXPECT_TRUE(limiter.ResetAttempt(ctx).has_value());
}

// Redis not running at all (connections refused): the same decisions.
TEST(RateLimitDownTest, RedisThatRefusesConnections) {
  auto config = identity_test::RedisConfig();
  config.port = 1;  // nothing listens there
  fw::redis::Pool redis(config);
  ratelimit::Limiter limiter(Small(), &redis);
  auto state = From("10.0.0.6:1");
  const fw::Ctx ctx(nullptr, &state);
  EXPECT_TRUE(limiter.SignInAttempt(ctx).has_value());
  EXPECT_EQ(limiter.SignInTurn(ctx, "user:1"), Turn::kCounted);
  auto reset = limiter.ResetAttempt(ctx);
  ASSERT_FALSE(reset.has_value());
  EXPECT_EQ(reset.error().code(), 2);
}

}  // namespace
