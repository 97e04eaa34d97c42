// Policy start-up on the table `policy_rule` of a real MariaDB: the rule store, the merge of the
// built-in rules, and the refusal of stored rows that do not fit the model.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/cmd/builtin_rules.h"
#include "internal/cmd/policy_store.h"
#include "internal/dao/policy_rule.h"
#include "internal/model/do/policy_rule.h"
#include "tests/support/test_database.h"
#include "utility/policy/builtin_rules.h"

namespace {

// Treats each call of cmd::SetupPolicy as one server start and compares the rows left in the table
// with the enforcer it returns. The suite creates one database, and the table is emptied before
// each test, so a test begins with no rules and inserts the ones it needs. Calling SetupPolicy
// again on the same table plays a restart, which is how the tests see what is merged once, what is
// added again and what survives.
std::string ModelPath() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "config" /
          "permission.conf")
      .string();
}

// Columns not given stay empty strings, which is how the refusal cases below get rows with too few
// fields.
model::do_::PolicyRule Row(std::string type, std::string v0, std::string v1, std::string v2 = {},
                           std::string v3 = {}) {
  model::do_::PolicyRule row;
  row.PType = std::move(type);
  row.V0 = std::move(v0);
  row.V1 = std::move(v1);
  row.V2 = std::move(v2);
  row.V3 = std::move(v3);
  return row;
}

class PolicyStoreTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, which database_ depends on: its initializer
  // reads config_.
  static void SetUpTestSuite() { config_ = test_support::FreshDatabase("brimlet_identity_policy"); }
  void SetUp() override { test_support::Truncate(config_, {"policy_rule"}); }

  std::int64_t StoredRows() {
    auto n = dao::PolicyRule.Ctx(ctx_).Count();
    EXPECT_TRUE(n.has_value()) << n.error().What();
    // On a failed count the result is -1, which matches no expected number of rows.
    return n.value_or(-1);
  }
  void Insert(const model::do_::PolicyRule& row) {
    auto id = dao::PolicyRule.Ctx(ctx_).Insert(row);
    // ASSERT returns from this helper only; the calling test records the failure and carries on.
    ASSERT_TRUE(id.has_value()) << id.error().What();
  }

  static inline fw::db::Config config_;
  fw::db::Database database_{config_};
  fw::Ctx ctx_{&database_};
};

TEST_F(PolicyStoreTest, BuiltinRulesAreStoredOnceAndOperatorRowsStayInForce) {
  auto first = cmd::SetupPolicy(ctx_, ModelPath());
  ASSERT_TRUE(first.has_value()) << first.error().What();
  // 3 grouping rules and 78 policy rules. A rule added to or removed from the built-in set changes
  // this number, the others derived from it here, and those in policy_test.cpp.
  EXPECT_EQ(StoredRows(), 81);
  EXPECT_EQ((*first)->policies(), cmd::BuiltinPolicyRules());
  EXPECT_EQ((*first)->groupings(), policy::BuiltinGroupingRules());
  // Stored in the built-in order (grouping rules first), with the values the model expects.
  auto rows = dao::PolicyRule.Ctx(ctx_).Order("`id`").All();
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 81u);
  EXPECT_EQ((*rows)[0].Text("p_type"), "g");
  EXPECT_EQ((*rows)[0].Text("v0"), "user");
  EXPECT_EQ((*rows)[0].Text("v1"), "guest");
  const auto& builtin = cmd::BuiltinPolicyRules();
  for (std::size_t i = 0; i < builtin.size(); ++i) {
    // The three grouping rules take indexes 0 to 2, so policy rule i is at 3 + i: rule 0 in row 3,
    // rule 77 in row 80.
    const auto& row = (*rows)[3 + i];
    EXPECT_EQ(row.Text("p_type"), "p");
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((policy::PolicyRule{row.Text("v0"), row.Text("v1"), row.Text("v2"), row.Text("v3")}),
              builtin[i]);
    EXPECT_EQ(row.Text("v4"), "");
  }

  auto second = cmd::SetupPolicy(ctx_, ModelPath());
  ASSERT_TRUE(second.has_value()) << second.error().What();
  // Unchanged from the first start: rules already in the table are recognised and not inserted
  // again.
  EXPECT_EQ(StoredRows(), 81);
  EXPECT_FALSE((*second)->HasPermission("admin", "/recommend/upload-cover", "POST"));

  // An operator's row is in force from the next start on, and survives further starts.
  Insert(Row("p", "admin", "/recommend/upload-cover", "POST", "上传推荐封面"));
  // The first pass shows the row taking effect, the second that a start neither drops nor repeats
  // it: 81 + 1 = 82 both times. Author stays refused because admin inherits from the lower roles
  // and not the reverse.
  for (int start = 0; start < 2; ++start) {
    auto next = cmd::SetupPolicy(ctx_, ModelPath());
    ASSERT_TRUE(next.has_value()) << next.error().What();
    EXPECT_TRUE((*next)->HasPermission("admin", "/recommend/upload-cover", "POST"));
    EXPECT_FALSE((*next)->HasPermission("author", "/recommend/upload-cover", "POST"));
    EXPECT_EQ(StoredRows(), 82);
  }
}

TEST_F(PolicyStoreTest, EditedBuiltinRuleIsStoredAgainBesideTheEditedCopy) {
  ASSERT_TRUE(cmd::SetupPolicy(ctx_, ModelPath()).has_value());
  // Only the description is set; the checks below rely on role, path and method keeping their
  // values.
  model::do_::PolicyRule edit;
  edit.V3 = "edited";
  auto changed = dao::PolicyRule.Ctx(ctx_)
                     .Where("p_type", std::string("p"))
                     .Where("v1", std::string("/task/appList"))
                     .Update(edit);
  ASSERT_EQ(changed.value_or(0), 1u);

  auto again = cmd::SetupPolicy(ctx_, ModelPath());
  ASSERT_TRUE(again.has_value()) << again.error().What();
  // The description is part of what identifies a rule, so the edited row no longer counts as the
  // built-in one and that one is inserted again: 81 + 1 = 82. Both copies are in force.
  EXPECT_EQ(StoredRows(), 82);
  EXPECT_TRUE((*again)->HasPolicy({"guest", "/task/appList", "GET", "edited"}));
  EXPECT_TRUE((*again)->HasPolicy({"guest", "/task/appList", "GET", "App端任务列表"}));
}

TEST_F(PolicyStoreTest, StoredRowsThatDoNotFitTheModelStopTheStart) {
  struct Case {
    const char* name;
    model::do_::PolicyRule row;
  };
  const Case cases[] = {
      {"policy rule of three fields", Row("p", "admin", "/task", "GET")},
      {"grouping rule of one field", Row("g", "admin", "")},
      {"grouping rule of three fields", Row("g", "admin", "author", "extra")},
      {"unknown rule type", Row("x", "admin", "author")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp clears the table once per test, not per case. Without this, the previous bad row would
    // still stop the start and the count below would be off.
    test_support::Truncate(config_, {"policy_rule"});
    Insert(c.row);
    auto enforcer = cmd::SetupPolicy(ctx_, ModelPath());
    EXPECT_FALSE(enforcer.has_value());
    EXPECT_EQ(StoredRows(), 1);  // nothing merged
  }
}

// A rule whose row cannot be inserted is left out until the next start; the start goes on.
// Uses an account that may only read the store (skipped when the test account cannot create one).
TEST_F(PolicyStoreTest, RuleWhoseInsertFailsIsLeftOutAndTheStartGoesOn) {
  // These two rows are written with the normal account, so they are the only rules the read-only
  // start can find.
  Insert(Row("g", "user", "guest"));
  Insert(Row("p", "guest", "/category", "GET", "获取分类列表"));
  const std::string account = "'identity_reader'@'127.0.0.1'";
  {
    // The account is dropped before it is created, so one left behind by an interrupted run does
    // not make CREATE USER fail.
    auto lease = database_.Acquire();
    ASSERT_TRUE(lease.has_value());
    (void)database_.ExecuteText(*lease, "DROP USER IF EXISTS " + account);
    if (!database_.ExecuteText(*lease, "CREATE USER " + account + " IDENTIFIED BY 'readerpw'") ||
        !database_.ExecuteText(*lease,
                               "GRANT SELECT ON `" + config_.database + "`.* TO " + account)) {
      GTEST_SKIP() << "the test account cannot create a read-only account";
    }
  }
  fw::db::Config reader_config = config_;
  reader_config.user = "identity_reader";
  reader_config.password = "readerpw";
  // Declared outside the block so that the enforcer is still held, and can be questioned, after
  // the reader's database object is gone.
  std::shared_ptr<const policy::Enforcer> enforcer;
  {
    fw::db::Database reader(reader_config);
    auto started = cmd::SetupPolicy(fw::Ctx(&reader), ModelPath());
    ASSERT_TRUE(started.has_value()) << started.error().What();
    enforcer = *started;
  }
  auto lease = database_.Acquire();
  ASSERT_TRUE(lease.has_value());
  (void)database_.ExecuteText(*lease, "DROP USER IF EXISTS " + account);

  // Still the two rows from the beginning: the other 79 built-in rules were refused by the
  // database.
  EXPECT_EQ(StoredRows(), 2);
  EXPECT_EQ(enforcer->policies().size(), 1u);
  EXPECT_EQ(enforcer->groupings().size(), 1u);
  // Needs both stored rows: the policy rule belongs to guest, and the grouping row passes it on to
  // user.
  EXPECT_TRUE(enforcer->HasPermission("user", "/category", "GET"));    // stored rules hold
  EXPECT_FALSE(enforcer->HasPermission("user", "/user/info", "GET"));  // not stored: left out
}

TEST_F(PolicyStoreTest, MissingModelOrStoreStopsTheStart) {
  auto no_model = cmd::SetupPolicy(ctx_, "/nonexistent/permission.conf");
  ASSERT_FALSE(no_model.has_value());
  EXPECT_NE(no_model.error().What().find("/nonexistent/permission.conf"), std::string::npos);

  fw::db::Config missing = config_;
  missing.database = "brimlet_identity_no_such_database";
  fw::db::Database unreachable(missing);
  EXPECT_FALSE(cmd::SetupPolicy(fw::Ctx(&unreachable), ModelPath()).has_value());
  // Neither failed start wrote to the real table.
  EXPECT_EQ(StoredRows(), 0);
}

}  // namespace
