// Units of work: commit, rollback on error or exception, nesting with savepoints.
#include <stdexcept>
#include <string>

#include "internal/dao/categories.h"
#include "internal/model/do/categories.h"
#include "tests/db/db_fixture.h"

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

}  // namespace
}  // namespace dbtest
