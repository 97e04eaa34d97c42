// The Redis client finding its primary through Sentinels, against the test stack's Redis, its
// replica and the Sentinel that watches them (scripts/test starts both beside Redis): Sentinels
// that refuse or do not answer are passed over, and a failover is followed by the same pool on
// plain threads and on an event loop alike.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/io/wait.h"
#include "framework/redis/redis.h"
#include "tests/identity/identity_env.h"
#include "tests/support/eventually.h"
#include "tests/support/on_loop.h"

namespace identity_test {
namespace {

using Clock = std::chrono::steady_clock;
using fw::redis::Endpoint;

// The Sentinel of the test stack and what it watches; empty when the stack runs none.
struct Watch {
  int sentinel = 0;
  int primary = 0;
  int replica = 0;
  std::string name;
};

std::optional<Watch> TestWatch() {
  const std::string sentinel = Env("REDIS_SENTINEL_PORT");
  const std::string replica = Env("REDIS_REPLICA_PORT");
  if (sentinel.empty() || replica.empty()) return std::nullopt;
  return Watch{std::stoi(sentinel), RedisConfig().port, std::stoi(replica),
               Env("REDIS_MASTER_NAME", "brimlet")};
}

// One redis-cli command, its raw output with the line breaks turned into blanks.
std::string Cli(int port, const std::string& words) {
  const std::string command =
      "redis-cli -h 127.0.0.1 -p " + std::to_string(port) + " --raw " + words + " 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  std::string out;
  if (!pipe) return out;
  std::array<char, 512> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) out += buffer.data();
  for (char& c : out) {
    if (c == '\n') c = ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The port of the primary the Sentinel names.
int NamedPrimary(const Watch& watch) {
  const std::string named = Cli(watch.sentinel, "sentinel get-master-addr-by-name " + watch.name);
  const auto blank = named.rfind(' ');
  return blank == std::string::npos ? 0 : std::atoi(named.c_str() + blank + 1);
}

// A loopback port nobody listens on: connections are refused.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A port that takes connections (into its backlog) and never answers: a Sentinel that hangs.
class Silent {
 public:
  Silent() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(fd_, 64) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~Silent() { ::close(fd_); }
  Silent(const Silent&) = delete;
  Silent& operator=(const Silent&) = delete;
  [[nodiscard]] int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

fw::redis::Config ThroughSentinels(const std::vector<int>& ports, const std::string& name) {
  fw::redis::Config config = RedisConfig();
  // Not used once Sentinels are listed: nothing listens there.
  config.host = "127.0.0.1";
  config.port = ClosedPort();
  for (int port : ports) config.sentinels.push_back({"127.0.0.1", port});
  config.master_name = name;
  return config;
}

// Where the commands run: a plain thread (the blocking pool) or a fiber of an event loop (its
// own multiplexed connection).
enum class Where { kThread, kLoop };

void RunOn(Where where, const std::function<void()>& body) {
  if (where == Where::kThread) {
    body();
  } else {
    test_support::OnOneLoop({body});
  }
}

TEST(EndpointTest, ReadsHostAndPort) {
  struct Case {
    const char* text;
    std::optional<Endpoint> want;
  };
  const Case cases[] = {
      {"127.0.0.1:26380", Endpoint{"127.0.0.1", 26380}},
      {"sentinel-1", Endpoint{"sentinel-1", 26379}},
      {"[::1]:5000", Endpoint{"::1", 5000}},
      {"[::1]", Endpoint{"::1", 26379}},
      {"::1", std::nullopt},  // a bare IPv6 address needs brackets
      {"host:", std::nullopt},
      {"host:0", std::nullopt},
      {"host:70000", std::nullopt},
      {"host:12x", std::nullopt},
      {":26379", std::nullopt},
      {"[::1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fw::redis::ParseEndpoint(c.text, 26379), c.want) << c.text;
  }
}

class SentinelTest : public ::testing::TestWithParam<Where> {
 protected:
  void SetUp() override {
    watch_ = TestWatch();
    if (!watch_) GTEST_SKIP() << "no Sentinel in the test stack (REDIS_SENTINEL_PORT)";
  }
  std::optional<Watch> watch_;
};

TEST_P(SentinelTest, FindsThePrimaryPassingOverSentinelsThatFail) {
  const Silent silent;
  const int closed = ClosedPort();
  const int sentinel = watch_->sentinel;
  struct Case {
    const char* name;
    std::vector<int> sentinels;
    std::string master;
    const char* failure;  // null: the commands succeed; else a part of the error text
  };
  const Case cases[] = {
      {"the Sentinel alone", {sentinel}, watch_->name, nullptr},
      {"after one that refuses", {closed, sentinel}, watch_->name, nullptr},
      {"after one that does not answer", {silent.port(), sentinel}, watch_->name, nullptr},
      {"a name no Sentinel knows", {sentinel}, "no-such-primary", "does not know no-such-primary"},
      {"no Sentinel answers", {closed, silent.port()}, watch_->name, "no Sentinel named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fw::redis::Pool pool(ThroughSentinels(c.sentinels, c.master));
    const std::string key = "identity-test:sentinel:" + std::string(c.name);
    fw::Status written;
    fw::Result<bool> found = false;
    RunOn(GetParam(), [&] {
      written = pool.SetEx(key, 60, "1");
      if (written) found = pool.Exists(key);
    });
    if (c.failure == nullptr) {
      ASSERT_TRUE(written.has_value()) << written.error().What();
      ASSERT_TRUE(found.has_value()) << found.error().What();
      EXPECT_TRUE(*found);
    } else {
      ASSERT_FALSE(written.has_value());
      EXPECT_NE(written.error().What().find(c.failure), std::string::npos)
          << written.error().What();
    }
  }
}

std::string WhereName(const ::testing::TestParamInfo<Where>& param) {
  return param.param == Where::kThread ? "PlainThread" : "Loop";
}

INSTANTIATE_TEST_SUITE_P(PlainThreadAndLoop, SentinelTest,
                         ::testing::Values(Where::kThread, Where::kLoop), WhereName);

// Asks the Sentinel to promote the replica, as if the primary had failed, and puts the roles
// back at the end, so that the other tests find Redis where the stack started it.
class FailoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watch_ = TestWatch();
    if (!watch_) GTEST_SKIP() << "no Sentinel in the test stack (REDIS_SENTINEL_PORT)";
    ASSERT_EQ(NamedPrimary(*watch_), watch_->primary) << "the stack's Redis is not the primary";
  }
  void TearDown() override {
    if (!watch_) return;
    // The stack's own restart of Redis (its replica and Sentinel with it) puts every role back
    // at once; without it, a failover back, which the Sentinel takes up only once it has seen
    // the old primary serve as a replica (up to some 20 s).
    const std::string stop = Env("REDIS_STOP_CMD");
    const std::string start = Env("REDIS_START_CMD");
    if (!stop.empty() && !start.empty()) {
      ASSERT_EQ(std::system((stop + " >/dev/null 2>&1").c_str()), 0);
      ASSERT_EQ(std::system((start + " >/dev/null 2>&1").c_str()), 0);
    }
    EXPECT_TRUE(FailOverTo(watch_->primary)) << "the roles could not be put back";
  }

  // Fails over until the Sentinel names `port` and the other node replicates from it.
  bool FailOverTo(int port) const {
    const int other = port == watch_->primary ? watch_->replica : watch_->primary;
    return test_support::Eventually(
        [&] {
          if (NamedPrimary(*watch_) == port) {
            return Cli(other, "info replication").find("master_link_status:up") !=
                       std::string::npos &&
                   Cli(port, "role").starts_with("master");
          }
          // Refused (NOGOODSLAVE, INPROG) until the Sentinel has seen the replica ready.
          (void)Cli(watch_->sentinel, "sentinel failover " + watch_->name);
          return false;
        },
        std::chrono::seconds(60), std::chrono::milliseconds(200));
  }

  std::optional<Watch> watch_;
};

TEST_F(FailoverTest, ThePoolFollowsTheNewPrimaryOnPlainThreadsAndOnALoop) {
  fw::redis::Pool pool(ThroughSentinels({watch_->sentinel}, watch_->name));
  const std::string before = "identity-test:failover:before";
  ASSERT_TRUE(pool.SetEx(before, 60, "1").has_value());
  // Read by the replica before it is promoted (asynchronous replication).
  EXPECT_TRUE(test_support::Eventually(
      [&] { return Cli(watch_->replica, "exists " + before) == "1"; }, std::chrono::seconds(5)));

  // Writes and reads go on, on a plain thread and on a fiber of a loop, through the failover
  // and for a while after the Sentinel names the new primary.
  std::atomic<bool> stop{false};
  std::atomic<Clock::rep> switched{0};
  struct Tally {
    std::atomic<int> ok = 0;            // all successes
    std::atomic<int> ok_after = 0;      // successes that began a second or more after the promotion
    std::atomic<int> failed_after = 0;  // failures that did
    int failed = 0;                     // all failures
    std::string last_error;
  };
  const auto load = [&](Tally& tally, const char* where) {
    for (int i = 0; !stop.load(); ++i) {
      const auto began = Clock::now().time_since_epoch().count();
      const std::string key =
          std::string("identity-test:failover:") + where + ":" + std::to_string(i);
      fw::Status written = pool.SetEx(key, 60, "1");
      fw::Result<bool> found = written ? pool.Exists(key) : fw::Result<bool>(false);
      const bool ok = written && found && *found;
      const bool late =
          switched.load() != 0 &&
          began - switched.load() >=
              std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();
      if (ok) ++tally.ok;
      if (!ok) {
        ++tally.failed;
        tally.last_error = !written ? written.error().What()
                                    : (!found ? found.error().What() : "written, not found");
      }
      if (late) (ok ? tally.ok_after : tally.failed_after) += 1;
      fw::io::SleepFor(std::chrono::milliseconds(5));
    }
  };
  Tally on_thread;
  Tally on_loop;
  std::thread thread([&] { load(on_thread, "thread"); });
  std::thread loop([&] { test_support::OnOneLoop({[&] { load(on_loop, "loop"); }}); });

  // The load runs on both before the failover, and goes on until both have done a good number
  // of commands a second or more after the Sentinel named the new primary.
  const auto both_did = [&](const auto& count, int at_least) {
    return test_support::Eventually(
        [&] { return count(on_thread) >= at_least && count(on_loop) >= at_least; },
        std::chrono::seconds(30));
  };
  EXPECT_TRUE(both_did([](const Tally& tally) { return tally.ok.load(); }, 10));
  ASSERT_EQ(Cli(watch_->sentinel, "sentinel failover " + watch_->name), "OK");
  EXPECT_TRUE(test_support::Eventually([&] { return NamedPrimary(*watch_) == watch_->replica; },
                                       std::chrono::seconds(30)));
  switched = Clock::now().time_since_epoch().count();
  EXPECT_TRUE(both_did([](const Tally& tally) { return tally.ok_after.load(); }, 50));
  stop = true;
  thread.join();
  loop.join();

  EXPECT_EQ(NamedPrimary(*watch_), watch_->replica) << "the Sentinel promoted no replica";
  for (const auto& [tally, where] :
       {std::pair{&on_thread, "plain thread"}, std::pair{&on_loop, "loop"}}) {
    SCOPED_TRACE(where);
    EXPECT_GT(tally->ok_after.load(), 0);
    EXPECT_EQ(tally->failed_after.load(), 0) << tally->last_error;
    std::printf("  [%s] %d commands failed during the failover%s%s\n", where, tally->failed,
                tally->failed > 0 ? ", the last: " : "", tally->last_error.c_str());
  }
  // The same pool now writes to the new primary (the old one answers READONLY), and what was
  // written before the failover is there.
  EXPECT_TRUE(pool.Exists(before).value_or(false));
  EXPECT_TRUE(pool.SetEx("identity-test:failover:after", 60, "1").has_value());
  EXPECT_EQ(Cli(watch_->replica, "exists identity-test:failover:after"), "1");
  // For /metrics: one change of primary, however many connections followed it.
  EXPECT_EQ(pool.primary_changes(), 1u);
}

}  // namespace
}  // namespace identity_test
