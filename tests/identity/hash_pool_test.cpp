// The password-hashing pool: bounded, answers overloaded when full, and the 72-byte rule.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>

#include "tests/support/eventually.h"
#include "utility/password/hash_pool.h"
#include "utility/password/password.h"

namespace {

// Fills the pool: every thread runs a job that waits for `release`, and every queue place holds
// one more. Jobs are offered until accepted, since a thread takes its job a moment later.
void HoldFull(password::HashPool& pool, std::shared_future<void> release) {
  const int jobs = pool.threads() + pool.queue_limit();
  for (int i = 0; i < jobs; ++i) {
    ASSERT_TRUE(test_support::Eventually(
        [&]() -> bool { return bool(pool.Submit([release] { release.wait(); })); },
        std::chrono::seconds(10), std::chrono::milliseconds(1)));
  }
}

TEST(HashPoolTest, HashesAndVerifiesOnItsThreads) {
  password::HashPool pool(2, 2);
  auto hash = pool.Hash("s3cret-Pass");
  ASSERT_TRUE(hash.has_value()) << hash.error().What();
  EXPECT_TRUE(hash->starts_with("$2b$10$"));
  EXPECT_TRUE(pool.Verify("s3cret-Pass", *hash).value_or(false));
  EXPECT_FALSE(pool.Verify("s3cret-pass", *hash).value_or(true));
}

TEST(HashPoolTest, FullPoolAnswersOverloadedAtOnceAndRecovers) {
  password::HashPool pool(2, 1);
  std::promise<void> release;
  HoldFull(pool, release.get_future().share());

  auto refused = pool.Verify("pw", "$2b$10$abcdefghijklmnopqrstuuSgSWCnVYd2zz1WAUJzSPdlRvYuTrnqS");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code(), fw::kCodeOverloaded);
  auto hash = pool.Hash("pw");
  ASSERT_FALSE(hash.has_value());
  EXPECT_EQ(hash.error().code(), fw::kCodeOverloaded);

  release.set_value();
  // Once the held jobs are done the pool takes work again.
  fw::Result<std::string> again = fw::Fail(fw::Error::Internal("not tried"));
  EXPECT_TRUE(test_support::Eventually([&] { return (again = pool.Hash("pw")).has_value(); }));
  ASSERT_TRUE(again.has_value()) << again.error().What();
  EXPECT_TRUE(pool.Verify("pw", *again).value_or(false));
}

TEST(HashPoolTest, QueuedJobsFinishBeforeThePoolIsDestroyed) {
  std::atomic<int> done = 0;
  {
    password::HashPool pool(1, 4);
    for (int i = 0; i < 5; ++i) {
      while (!pool.Submit([&] { ++done; })) std::this_thread::yield();
    }
  }
  EXPECT_EQ(done.load(), 5);
}

TEST(PasswordLengthTest, OnlyWhatBcryptReadsWhole) {
  struct Case {
    std::size_t bytes;
    bool too_long;
  };
  const Case cases[] = {{0, false}, {8, false}, {71, false}, {72, false}, {73, true}, {200, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(password::TooLong(std::string(c.bytes, 'p')), c.too_long);
  }
  // The reason: bcrypt ignores everything after byte 72.
  const auto hash = *password::Hash(std::string(72, 'p'));
  EXPECT_TRUE(password::Verify(std::string(72, 'p') + "anything", hash));
}

}  // namespace
