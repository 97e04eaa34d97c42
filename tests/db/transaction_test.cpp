// Units of work: commit, rollback on error or exception, nesting with savepoints, a commit
// whose answer never came.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "internal/dao/categories.h"
#include "internal/model/do/categories.h"
#include "tests/db/db_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/mysql_pause.h"

namespace dbtest {
namespace {

fw::Status AddCategory(const fw::Ctx& ctx, const std::string& name) {
  model::do_::Categories c;
  c.Name = name;
  auto id = dao::Categories.Ctx(ctx).Insert(c);
  if (!id) return fw::Fail(id.error());
  return fw::Ok();
}

std::vector<std::string> Names() {
  auto rows = dao::Categories.Ctx(fw::Ctx(Shared().db.get())).Order("name").Array("name");
  std::vector<std::string> out;
  if (rows) {
    for (const auto& v : *rows) out.push_back(fw::db::ToText(v));
  }
  return out;
}

class TransactionTest : public DbTest {};

TEST_F(TransactionTest, CommitsOnSuccessOnOneConnection) {
  auto done = dao::Categories.Transaction(ctx(), [](const fw::Ctx& tx) -> fw::Status {
    EXPECT_NE(tx.transaction(), nullptr);
    FW_TRY(AddCategory(tx, "a"));
    // The unit sees its own writes; nobody else does yet.
    EXPECT_EQ(*dao::Categories.Ctx(tx).Count(), 1);
    EXPECT_EQ(*dao::Categories.Ctx(fw::Ctx(tx.database())).Count(), 0);
    auto first = fw::db::Execute(tx, "SELECT CONNECTION_ID() AS c");
    FW_TRY(AddCategory(tx, "b"));
    auto second = fw::db::Execute(tx, "SELECT CONNECTION_ID() AS c");
    EXPECT_EQ(first->rows.front().Int("c"), second->rows.front().Int("c"));
    return fw::Ok();
  });
  ASSERT_TRUE(done) << done.error().What();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TransactionTest, FailureOrExceptionUndoesEveryWrite) {
  struct Case {
    const char* name;
    std::function<fw::Status(const fw::Ctx&)> last;
    int code;
  };
  const Case cases[] = {
      {"failing last statement", [](const fw::Ctx& tx) { return AddCategory(tx, "first"); },
       fw::kCodeDatabase},
      {"returned error",
       [](const fw::Ctx&) -> fw::Status { return fw::Fail(fw::Error::Coded(2, "server_error")); },
       2},
      {"exception", [](const fw::Ctx&) -> fw::Status { throw std::runtime_error("boom"); },
       fw::kCodeNone},
  };
  for (const auto& c : cases) {
    auto done = fw::db::RunTransaction(ctx(), [&](const fw::Ctx& tx) -> fw::Status {
      FW_TRY(AddCategory(tx, "first"));
      FW_TRY(AddCategory(tx, "second"));
      return c.last(tx);
    });
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().code(), c.code) << c.name << ": " << done.error().What();
    EXPECT_TRUE(Names().empty()) << c.name;
  }
  // The connections went back to the pool in a clean state.
  EXPECT_TRUE(AddCategory(ctx(), "after"));
  EXPECT_EQ(Names(), std::vector<std::string>{"after"});
}

TEST_F(TransactionTest, FailedNestedUnitRollsBackToItsSavepoint) {
  auto done = fw::db::RunTransaction(ctx(), [](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(AddCategory(tx, "outer-1"));
    auto inner = dao::Categories.Transaction(tx, [](const fw::Ctx& tx2) -> fw::Status {
      EXPECT_EQ(tx2.transaction()->depth(), 1);
      FW_TRY(AddCategory(tx2, "inner-kept"));
      // A second level that fails alone.
      auto deeper = fw::db::RunTransaction(tx2, [](const fw::Ctx& tx3) -> fw::Status {
        EXPECT_EQ(tx3.transaction()->depth(), 2);
        FW_TRY(AddCategory(tx3, "deep-undone"));
        return fw::Fail(fw::Error::Internal("deep failure"));
      });
      EXPECT_FALSE(deeper);
      return fw::Ok();
    });
    EXPECT_TRUE(inner);
    auto failing = fw::db::RunTransaction(tx, [](const fw::Ctx& tx2) -> fw::Status {
      FW_TRY(AddCategory(tx2, "inner-undone"));
      return AddCategory(tx2, "outer-1");  // duplicate: fails
    });
    EXPECT_FALSE(failing);
    EXPECT_TRUE(fw::db::IsDuplicateKey(failing.error()));
    EXPECT_EQ(tx.transaction()->depth(), 0);
    return AddCategory(tx, "outer-2");
  });
  ASSERT_TRUE(done) << done.error().What();
  EXPECT_EQ(Names(), (std::vector<std::string>{"inner-kept", "outer-1", "outer-2"}));
}

TEST_F(TransactionTest, ContextWithoutDatabaseFails) {
  auto done = fw::db::RunTransaction(fw::Ctx(), [](const fw::Ctx&) { return fw::Ok(); });
  EXPECT_FALSE(done);
  EXPECT_FALSE(dao::Categories.Ctx(fw::Ctx()).Count());
  EXPECT_FALSE(fw::db::Query().Count());
}

// The server froze and went on only after the client had stopped waiting (the read timeout).
// When it froze with the unit's COMMIT in its socket, the unit may or may not be applied (the
// server takes the COMMIT up when it goes on, or a killed server may have made it durable
// without answering): the unit's outcome is unknown, and says so, never a plain failure. When a
// statement before the COMMIT got no answer, the unit failed and nothing is applied.
TEST_F(TransactionTest, CommitWithoutAnAnswerHasAnUnknownOutcome) {
  struct Case {
    const char* name;
    bool freeze_before_insert;  // else before the COMMIT
    int code;
  };
  const Case cases[] = {
      {"the COMMIT waits in a frozen server", false, fw::kCodeUnknownOutcome},
      {"a statement before the COMMIT waits", true, fw::kCodeDatabase},
  };
  RawExec("CREATE TABLE IF NOT EXISTS late_commits (id INT PRIMARY KEY) ENGINE=InnoDB");
  for (const auto& c : cases) {
    RawExec("DELETE FROM late_commits");
    fw::db::Config config = Shared().config;
    config.read_timeout_s = 1;
    config.write_timeout_s = 1;
    auto pool = std::make_unique<fw::db::Database>(config);
    test_support::MysqlPause pause;
    std::int64_t session = 0;
    bool frozen = true;
    auto done = fw::db::RunTransaction(fw::Ctx(pool.get()), [&](const fw::Ctx& tx) -> fw::Status {
      auto id = fw::db::Execute(tx, "SELECT CONNECTION_ID() AS c");
      if (!id) return fw::Fail(id.error());
      session = id->rows.front().Int("c");
      if (c.freeze_before_insert) frozen = pause.Freeze();
      auto put = fw::db::Execute(tx, "INSERT INTO late_commits (id) VALUES (1)");
      if (!put) return fw::Fail(put.error());
      if (!c.freeze_before_insert) frozen = pause.Freeze();
      return fw::Ok();
    });
    pause.Resume();
    pool.reset();  // the client has closed every session of the unit's pool
    ASSERT_TRUE(frozen) << "no MariaDB process to freeze (MYSQL_PID_FILE or STACK_DIR)";
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().code(), c.code) << c.name << ": " << done.error().What();
    if (c.code == fw::kCodeUnknownOutcome) continue;
    // The server takes up what waited in the session's socket, then ends the session; only
    // then is the outcome final.
    const bool gone = test_support::Eventually(
        [&] {
          auto left = db().Execute(
              "SELECT COUNT(1) AS n FROM information_schema.PROCESSLIST WHERE ID = ?", {session});
          return left && left->rows.front().Int("n") == 0;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(50));
    EXPECT_TRUE(gone) << c.name << ": session " << session << " still open";
    EXPECT_EQ(RawCount("late_commits"), 0) << c.name;
  }
}

}  // namespace
}  // namespace dbtest
