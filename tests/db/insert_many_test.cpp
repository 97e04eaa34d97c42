// Several rows in one INSERT: one statement, values bound, the layer's timestamps on every row.
#include <string>
#include <vector>

#include "internal/dao/sign_in_reward_details.h"
#include "internal/model/do/sign_in_reward_details.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

using Detail = model::do_::SignInRewardDetails;

// INSERT statements run so far on the unit of work's connection.
std::int64_t InsertsOnSession(const fw::Ctx& tx) {
  // Com_insert counts statements, not rows, and belongs to one session, so it must be read through
  // the `tx` whose inserts are counted. Reading it is no INSERT and leaves it unchanged.
  auto rows = fw::db::Execute(tx, "SHOW SESSION STATUS LIKE 'Com_insert'");
  EXPECT_TRUE(rows && !rows->rows.empty());
  return rows && !rows->rows.empty() ? rows->rows[0].Int("Value") : -1;
}

// Zeros are assigned, not left out, so each row sets the same five fields; InsertMany refuses rows
// whose set fields differ.
Detail Day(std::int64_t rule, std::int64_t day) {
  Detail d;
  d.RuleId = rule;
  d.DayNumber = day;
  d.RewardType = 1;
  d.Quantity = 0;
  d.Status = 0;
  return d;
}

class InsertManyTest : public DbTest {
 protected:
  void SetUp() override {
    // The base list does not include sign_in_reward_details, and the tests below count all its
    // rows.
    DbTest::SetUp();
    test_support::Truncate(Shared().config, {"sign_in_reward_details"});
  }
};

TEST_F(InsertManyTest, WritesEveryRowInOneStatement) {
  std::vector<Detail> rows;
  for (int day = 1; day <= 30; ++day) rows.push_back(Day(7, day));
  // Index 3 is day 4. One row that differs shows that each row is bound with its own values.
  rows[3].Quantity = 15;
  auto done = dao::SignInRewardDetails.Transaction(ctx(), [&](const fw::Ctx& tx) -> fw::Status {
    const auto before = InsertsOnSession(tx);
    auto written = dao::SignInRewardDetails.Ctx(tx).InsertMany(std::span<const Detail>(rows));
    if (!written) return fw::Fail(written.error());
    EXPECT_EQ(*written, 30u);
    // Thirty rows must raise the counter by 1; one statement per row would raise it by 30.
    EXPECT_EQ(InsertsOnSession(tx) - before, 1);
    return fw::Ok();
  });
  ASSERT_TRUE(done) << done.error().What();

  // Read through the pool after the unit has ended, not through its `tx`.
  auto all = db().Execute(
      "SELECT day_number, quantity, created_at, updated_at, deleted_at FROM "
      "sign_in_reward_details WHERE rule_id = 7 ORDER BY day_number");
  ASSERT_TRUE(all);
  ASSERT_EQ(all->rows.size(), 30u);
  for (std::size_t i = 0; i < all->rows.size(); ++i) {
    const auto& r = all->rows[i];
    EXPECT_EQ(r.Int("day_number"), static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(r.Int("quantity"), i == 3 ? 15 : 0);
    EXPECT_TRUE(IsDateTimeText(r.Text("created_at")));
    EXPECT_EQ(r.Text("updated_at"), r.Text("created_at"));
    EXPECT_TRUE(r.IsNull("deleted_at"));
  }
}

TEST_F(InsertManyTest, NoRowsSendsNothingAndUnevenRowsAreRefused) {
  // An empty span is a success that wrote 0 rows, not an error.
  auto none = dao::SignInRewardDetails.Ctx(ctx()).InsertMany(std::span<const Detail>());
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, 0u);

  std::vector<Detail> uneven{Day(8, 1), Day(8, 2)};
  // An unset field differs from a zero one: this row has four columns against five, and one INSERT
  // has a single column list.
  uneven[1].Status.reset();  // the second row leaves a column out
  auto refused = dao::SignInRewardDetails.Ctx(ctx()).InsertMany(std::span<const Detail>(uneven));
  EXPECT_FALSE(refused);
  EXPECT_EQ(Raw("SELECT COUNT(1) AS n FROM sign_in_reward_details").Int("n"), 0);
}

TEST_F(InsertManyTest, AFailingRowWritesNoRow) {
  // One row's value does not fit the column: the whole statement is refused.
  std::vector<Detail> rows{Day(9, 1), Day(9, 2), Day(9, 3)};
  // The shift is done on a 64-bit one, since shifting an int by 40 bits is undefined.
  rows[2].Quantity = std::int64_t{1} << 40;
  auto refused = dao::SignInRewardDetails.Ctx(ctx()).InsertMany(std::span<const Detail>(rows));
  EXPECT_FALSE(refused);
  // The first two rows are valid, so inserting row by row would have left 2 here.
  EXPECT_EQ(Raw("SELECT COUNT(1) AS n FROM sign_in_reward_details").Int("n"), 0);
}

}  // namespace
}  // namespace dbtest
