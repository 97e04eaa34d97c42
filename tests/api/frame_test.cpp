// The frame under hostile input and a frozen database, through the whole server: deeply nested
// JSON on a public route, readiness while MariaDB does not answer.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "tests/api/app_env.h"
#include "tests/support/mysql_pause.h"

namespace api_test {
namespace {

using Clock = std::chrono::steady_clock;

TEST(FrameTest, DeeplyNestedJsonOnAPublicRouteIsAValidationFailure) {
  const auto client = Client();
  for (const int depth : {64, 10000, 100000}) {
    SCOPED_TRACE(depth);
    const std::string body =
        R"({"email":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"password":"x"})";
    const auto res = client.Send("POST", "/user/login", body, "application/json");
    EXPECT_EQ(res.status, 200) << res.error;
    EXPECT_EQ(res.json["code"], 51) << res.body.substr(0, 200);
    EXPECT_EQ(client.Get("/livez").status, 200);
  }
  // The server still does its work.
  const auto res = client.Post("/user/login", {{"email", "nobody@example.com"}, {"password", "x"}});
  EXPECT_EQ(res.status, 200);
  EXPECT_TRUE(res.json.contains("code")) << res.body;
}

// Stops MariaDB (SIGSTOP: it neither answers nor refuses) and lets it go on when the scope
// ends, however the test ends.
class FrozenDatabase {
 public:
  FrozenDatabase() { frozen_ = pause_.Freeze(); }
  [[nodiscard]] bool frozen() const { return frozen_; }

 private:
  test_support::MysqlPause pause_;
  bool frozen_ = false;
};

// Asks /readyz until it answers `status` within `bound`; every answer must come at once.
bool ReadinessBecomes(long status, std::chrono::seconds bound) {
  const auto until = Clock::now() + bound;
  while (Clock::now() < until) {
    const auto asked = Clock::now();
    const auto res = Client().Get("/readyz");
    EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
    if (res.status == status) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(FrameTest, ReadinessAnswersNotReadyAtOnceWhileTheDatabaseIsFrozen) {
  ASSERT_TRUE(ReadinessBecomes(200, std::chrono::seconds(10)));
  {
    FrozenDatabase frozen;
    ASSERT_TRUE(frozen.frozen()) << "no MariaDB process to stop (MYSQL_PID_FILE or STACK_DIR)";
    // The last good probe grows old within the probe interval plus its timeout (1 s + 2 s).
    EXPECT_TRUE(ReadinessBecomes(503, std::chrono::seconds(8)));
    EXPECT_EQ(Client().Get("/livez").status, 200);
  }
  EXPECT_TRUE(ReadinessBecomes(200, std::chrono::seconds(40)));
}

// While MariaDB does not answer, a request that needs it fails within the wait bound of the
// test server's configuration (1.5 s) instead of being held for the whole freeze, and what
// needs no database (liveness, the API document) is answered at once meanwhile.
TEST(FrameTest, AFrozenDatabaseHoldsRequestsNoLongerThanTheWaitBound) {
  for (int i = 0; i < 16; ++i) ASSERT_EQ(Client().Get("/category").json["code"], 0);
  FrozenDatabase frozen;
  ASSERT_TRUE(frozen.frozen()) << "no MariaDB process to stop (MYSQL_PID_FILE or STACK_DIR)";
  const auto start = Clock::now();
  auto waiting = std::async(std::launch::async, [] { return Client().Get("/category"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto asked = Clock::now();
  EXPECT_EQ(Client().Get("/livez").status, 200);
  EXPECT_EQ(Client().Get("/api.json").status, 200);
  EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(500));
  const auto res = waiting.get();
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(6000));
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.json["code"], 0) << res.body;
}

}  // namespace
}  // namespace api_test
