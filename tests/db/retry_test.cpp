// Units of work that meet a transaction conflict: a real deadlock between two connections
// (1213) and a lock wait timeout (1205) make the outermost unit run again as a whole, a unit
// that swallows the error is never committed as it stands, a spent budget answers the failure
// with nothing written, a transaction the server ended between statements counts as the
// conflict, and a nested unit hands the conflict up instead of running again.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/dao/categories.h"
#include "internal/model/do/categories.h"
#include "tests/db/db_fixture.h"
#include "utility/ecode/ecode.h"

namespace dbtest {
namespace {

constexpr int kLockWaitTimeout = 1205;
constexpr int kDeadlock = 1213;

// Two threads meet here; a thread that waits longer than the bound goes on (the test then
// fails on its counts instead of hanging).
class Rendezvous {
 public:
  void ArriveAndWait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    met_.notify_all();
    met_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= 2; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable met_;
  int arrived_ = 0;
};

// One statement's result as a status.
fw::Status Exec(const fw::Ctx& ctx, const std::string& sql,
                const std::vector<fw::db::Value>& args = {}) {
  auto result = fw::db::Execute(ctx, sql, args);
  if (!result) return fw::Fail(result.error());
  return fw::Ok();
}

// Bumps the channel of the live category `name`, locking its row (and only its row: the lookup
// goes through the unique key of live names) until the unit ends.
fw::Status Bump(const fw::Ctx& ctx, const std::string& name) {
  return Exec(ctx, "UPDATE categories SET channel = channel + 1 WHERE name_live = ?", {name});
}

fw::Status AddCategory(const fw::Ctx& ctx, const std::string& name) {
  model::do_::Categories c;
  c.Name = name;
  auto id = dao::Categories.Ctx(ctx).Insert(c);
  if (!id) return fw::Fail(id.error());
  return fw::Ok();
}

// A connection of its own that holds the lock of one category's row until Release.
class RowHolder {
 public:
  RowHolder(fw::db::Database& db, const std::string& name) : db_(db) {
    auto lease = db_.Acquire();
    EXPECT_TRUE(lease) << lease.error().What();
    if (!lease) return;
    lease_ = std::move(*lease);
    EXPECT_TRUE(db_.ExecuteText(lease_, "START TRANSACTION"));
    auto locked = db_.ExecuteOn(lease_, "SELECT id FROM categories WHERE name_live = ? FOR UPDATE",
                                {fw::db::Value(name)});
    EXPECT_TRUE(locked && locked->rows.size() == 1u);
  }
  ~RowHolder() { Release(); }
  RowHolder(const RowHolder&) = delete;
  RowHolder& operator=(const RowHolder&) = delete;

  void Release() {
    if (!lease_) return;
    EXPECT_TRUE(db_.ExecuteText(lease_, "ROLLBACK"));
    lease_.Release();
  }

 private:
  fw::db::Database& db_;
  fw::db::Database::Lease lease_;
};

class RetryTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_TRUE(AddCategory(ctx(), "a"));
    ASSERT_TRUE(AddCategory(ctx(), "b"));
  }

  // A pool of its own with a retry budget of `retries`. Its units shorten their sessions' lock
  // wait to 1 s (ShortLockWait, so that 1205 comes quickly); the shared pool never sees that.
  static std::unique_ptr<fw::db::Database> QuickPool(int retries) {
    fw::db::Config config = Shared().config;
    config.transaction_retries = retries;
    return std::make_unique<fw::db::Database>(config);
  }
  static fw::Status ShortLockWait(const fw::Ctx& tx) {
    return Exec(tx, "SET SESSION innodb_lock_wait_timeout = 1");
  }

  static std::int64_t Channel(const std::string& name) {
    return Raw("SELECT channel FROM categories WHERE name = ?", {name}).Int("channel");
  }
  static std::int64_t CountNamed(const std::string& name) {
    return Raw("SELECT COUNT(*) AS n FROM categories WHERE name = ?", {name}).Int("n");
  }
};

// Two units lock rows a and b in opposite orders and meet after their first lock: the server
// picks one of them as the deadlock's victim (1213). Whether the victim's unit passes the error
// up or swallows it and answers success, it is rolled back and run again, and both units end
// committed exactly once.
TEST_F(RetryTest, DeadlockVictimRunsAgainAndBothCommitOnce) {
  const bool swallow_cases[] = {false, true};
  for (const bool swallow : swallow_cases) {
    SCOPED_TRACE(swallow ? "unit swallows the error" : "unit passes the error up");
    RawExec("UPDATE categories SET channel = 0");
    RawExec("DELETE FROM categories WHERE name NOT IN ('a', 'b')");
    Rendezvous meet;
    std::atomic<int> conflicts{0};
    auto unit = [&](const std::string& first, const std::string& second, const std::string& mark,
                    int& my_runs) {
      return [&meet, &conflicts, swallow, first, second, mark,
              counter = &my_runs](const fw::Ctx& tx) -> fw::Status {
        const bool first_run = (*counter)++ == 0;
        FW_TRY(Bump(tx, first));
        if (first_run) meet.ArriveAndWait();
        auto locked = Bump(tx, second);
        if (!locked) {
          EXPECT_EQ(locked.error().native(), kDeadlock) << locked.error().What();
          ++conflicts;
          if (!swallow) return locked;
          // A unit that maps the failure to an answer of its own and goes on: what it writes
          // next must not be committed.
        }
        if (auto marked = AddCategory(tx, mark); !marked && !swallow) return marked;
        return fw::Ok();
      };
    };
    int runs_one = 0;
    int runs_two = 0;
    fw::Status one;
    fw::Status two;
    std::thread t1([&] { one = fw::db::RunTransaction(ctx(), unit("a", "b", "m1", runs_one)); });
    std::thread t2([&] { two = fw::db::RunTransaction(ctx(), unit("b", "a", "m2", runs_two)); });
    t1.join();
    t2.join();
    ASSERT_TRUE(one) << one.error().What();
    ASSERT_TRUE(two) << two.error().What();
    EXPECT_EQ(conflicts.load(), 1);
    EXPECT_EQ(runs_one + runs_two, 3);  // the victim ran twice
    EXPECT_EQ(Channel("a"), 2);
    EXPECT_EQ(Channel("b"), 2);
    EXPECT_EQ(CountNamed("m1"), 1);
    EXPECT_EQ(CountNamed("m2"), 1);
  }
}

// 1205 from a lock held elsewhere. The unit swallows it, writes on and answers success: its
// first run is rolled back, not committed (the write after the error is not even sent), and the
// second run, with the lock gone, commits once.
TEST_F(RetryTest, SwallowedLockTimeoutIsNeverCommittedAsSuccess) {
  auto pool = QuickPool(3);
  RowHolder holder(db(), "a");
  int runs = 0;
  std::vector<int> met;
  auto done = fw::db::RunTransaction(fw::Ctx(pool.get()), [&](const fw::Ctx& tx) -> fw::Status {
    ++runs;
    FW_TRY(ShortLockWait(tx));
    if (auto bumped = Bump(tx, "a"); !bumped) {
      met.push_back(bumped.error().native());
      holder.Release();  // the next run gets the lock
    }
    if (auto marked = AddCategory(tx, "mark"); !marked) met.push_back(marked.error().native());
    return fw::Ok();
  });
  ASSERT_TRUE(done) << done.error().What();
  EXPECT_EQ(runs, 2);
  // The refused insert answered the same conflict without reaching the server.
  EXPECT_EQ(met, (std::vector<int>{kLockWaitTimeout, kLockWaitTimeout}));
  EXPECT_EQ(Channel("a"), 1);
  EXPECT_EQ(CountNamed("mark"), 1);
}

// With the lock held throughout, the budget (here 2 retries) runs out: the answer is the unit's
// own coded failure of its last run, or the conflict when the unit answered success, and no run
// left anything written.
TEST_F(RetryTest, SpentBudgetAnswersTheFailureWithNothingWritten) {
  struct Case {
    const char* name;
    bool swallow;
    int code;
  };
  const Case cases[] = {
      {"coded failure", false, 2},
      {"swallowed", true, fw::kCodeDatabase},
  };
  auto pool = QuickPool(2);
  RowHolder holder(db(), "a");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    auto done = fw::db::RunTransaction(fw::Ctx(pool.get()), [&](const fw::Ctx& tx) -> fw::Status {
      ++runs;
      FW_TRY(ShortLockWait(tx));
      FW_TRY(AddCategory(tx, "before-" + std::to_string(runs)));
      FW_TRY(Bump(tx, "b"));
      if (auto bumped = Bump(tx, "a"); !bumped && !c.swallow) {
        return fw::Fail(ecode::Fail.Sub("category_update_failed"));
      }
      return fw::Ok();
    });
    ASSERT_FALSE(done);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(done.error().code(), c.code) << done.error().What();
    if (c.swallow) {
      EXPECT_EQ(done.error().native(), kLockWaitTimeout);
    } else {
      EXPECT_EQ(done.error().sub(), "category_update_failed");
    }
    EXPECT_EQ(RawCount("categories"), 2);  // only a and b
    EXPECT_EQ(Channel("b"), 0);
  }
}

// A transaction the server ends between two statements without any statement failing (on a
// Galera cluster: rolled back by a replicated write that won certification while the unit was
// between statements) is treated as the conflict: what the unit writes after it is not sent
// (it would commit alone, outside any transaction), the unit answers success and is still not
// committed, and its second run commits once. A ROLLBACK sent by the unit itself stands in for
// the server's, before the unit's last statement and as its last statement.
TEST_F(RetryTest, TransactionEndedBehindTheUnitRunsAgain) {
  struct Case {
    const char* name;
    bool last;  // the transaction ends with the unit's last statement
  };
  const Case cases[] = {{"ended before the last statement", false},
                        {"ended by the last statement", true}};
  auto pool = QuickPool(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawExec("DELETE FROM categories WHERE name NOT IN ('a', 'b')");
    RawExec("UPDATE categories SET channel = 0");
    int runs = 0;
    std::vector<int> met;
    auto done = fw::db::RunTransaction(fw::Ctx(pool.get()), [&](const fw::Ctx& tx) -> fw::Status {
      const bool first_run = runs++ == 0;
      FW_TRY(Bump(tx, "a"));
      if (first_run && !c.last) FW_TRY(Exec(tx, "ROLLBACK"));
      if (auto marked = AddCategory(tx, "mark"); !marked) met.push_back(marked.error().native());
      if (first_run && c.last) FW_TRY(Exec(tx, "ROLLBACK"));
      return fw::Ok();
    });
    ASSERT_TRUE(done) << done.error().What();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(met, c.last ? std::vector<int>{} : std::vector<int>{kDeadlock});
    EXPECT_EQ(Channel("a"), 1);
    EXPECT_EQ(CountNamed("mark"), 1);
  }
}

// A nested unit that meets the conflict (and even answers success) hands it to the enclosing
// unit at once; only the outermost unit runs again, the nested one with it.
TEST_F(RetryTest, NestedUnitHandsTheConflictUp) {
  auto pool = QuickPool(3);
  RowHolder holder(db(), "a");
  int outer_runs = 0;
  int inner_runs = 0;
  std::vector<int> nested_answers;
  auto done = fw::db::RunTransaction(fw::Ctx(pool.get()), [&](const fw::Ctx& tx) -> fw::Status {
    ++outer_runs;
    FW_TRY(ShortLockWait(tx));
    FW_TRY(Bump(tx, "b"));
    auto nested = fw::db::RunTransaction(tx, [&](const fw::Ctx& tx2) -> fw::Status {
      ++inner_runs;
      if (auto bumped = Bump(tx2, "a"); !bumped) holder.Release();
      return fw::Ok();  // swallowed
    });
    nested_answers.push_back(nested ? 0 : nested.error().native());
    return nested;
  });
  ASSERT_TRUE(done) << done.error().What();
  EXPECT_EQ(outer_runs, 2);
  EXPECT_EQ(inner_runs, 2);
  EXPECT_EQ(nested_answers, (std::vector<int>{kLockWaitTimeout, 0}));
  EXPECT_EQ(Channel("a"), 1);
  EXPECT_EQ(Channel("b"), 1);
}

}  // namespace
}  // namespace dbtest
