// One move of the points ledger: the balance under the reader's row lock, then the related
// row, then the ledger row, in every case; what each failure answers and leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/users.h"
#include "internal/logic/ledger/ledger.h"
#include "tests/reading/reading_env.h"
#include "utility/ecode/ecode.h"

namespace reading_test {
namespace {

namespace ledger = logic::ledger;

// Each answer has a sub name of its own, because three of them share ecode::Fail and would
// otherwise look alike.
const ledger::Answers kAnswers{.update_failed = ecode::Fail.Sub("update_failed"),
                               .reader_gone = ecode::NotFound.Sub("reader_gone"),
                               .insufficient = ecode::Fail.Sub("insufficient"),
                               .record_failed = ecode::Fail.Sub("record_failed")};

// The defaulted comparison covers all four fields, so whole lists of rows can be compared with one
// EXPECT_EQ.
struct LedgerRow {
  std::int64_t change_type = 0;
  std::int64_t points_change = 0;
  std::int64_t related = 0;
  std::string description;
  bool operator==(const LedgerRow&) const = default;
};

// The reader's ledger rows written by the moves (not those of the balance set-up).
std::vector<LedgerRow> MovesOf(std::int64_t user) {
  auto rows = State().database->Execute(
      "SELECT change_type, points_change, related_order_id, description FROM user_points_logs "
      "WHERE user_id = ? AND description LIKE 'move:%' ORDER BY id",
      {user});
  EXPECT_TRUE(rows.has_value());
  std::vector<LedgerRow> out;
  // After a failed query the loop runs over an empty list; the failure is already noted above.
  for (const auto& r : rows ? rows->rows : std::vector<fw::db::Row>{}) {
    out.push_back({r.Int("change_type"), r.Int("points_change"), r.Int("related_order_id"),
                   r.Text("description")});
  }
  return out;
}

struct Run {
  ledger::Moved moved;
  std::optional<std::uint64_t> balance_seen;  // by the related step, inside the unit
};

// One move in a unit of its own; the related step notes the balance it sees and answers 77, or
// fails with `related_fails`.
Run MoveInUnit(ledger::Entry entry, bool related_fails = false) {
  Run run{.moved = {}, .balance_seen = std::nullopt};
  auto done = fw::db::RunTransaction(api_test::Db(), [&](const fw::Ctx& tx) -> fw::Status {
    // A unit can be run again after a lock failure, so a balance noted by an earlier run must not
    // survive into this one.
    run.balance_seen.reset();
    run.moved =
        ledger::Move(tx, entry, kAnswers, [&](const fw::Ctx& unit) -> fw::Result<std::int64_t> {
          // Read through the unit's own context, so it sees the balance the move has just written
          // and not yet committed.
          auto points = dao::Users.Ctx(unit).WherePri(entry.reader).Array<std::uint64_t>("points");
          if (points && !points->empty()) run.balance_seen = points->front();
          if (related_fails) return fw::Fail(ecode::Params.Sub("related_refused"));
          return std::int64_t{77};
        });
    // Passing the failure on makes the unit roll back; answering Ok here would commit a balance
    // already changed before the related step failed.
    if (!run.moved) return fw::Fail(run.moved.error().answer);
    return fw::Ok();
  });
  // The unit must commit exactly when the move succeeded.
  EXPECT_EQ(done.has_value(), run.moved.has_value());
  return run;
}

// Points are unsigned in both helpers and the direction gives the sign. The "move:" prefix is what
// MovesOf selects by.
ledger::Entry Earn(std::int64_t reader, std::uint64_t points) {
  return {.reader = reader,
          .direction = ledger::Direction::kEarn,
          .points = points,
          .description = "move:earn"};
}
ledger::Entry Spend(std::int64_t reader, std::uint64_t points) {
  return {.reader = reader,
          .direction = ledger::Direction::kSpend,
          .points = points,
          .description = "move:spend"};
}

TEST(LedgerMove, BalanceThenRelatedRowThenLedgerRow) {
  const Reader r = MakeReader("ledger-move@example.com", 10);
  struct Case {
    const char* what;
    ledger::Entry entry;
    std::uint64_t balance;  // after the move, and as the related step saw it
    LedgerRow row;
  };
  // The cases build on each other with one reader: 10 + 5 = 15, 15 - 15 = 0, then two moves of 0.
  // An earning is written as type 2 with positive points, a spend as type 1 with negative points,
  // and 77 is the id from the related step.
  const Case cases[] = {
      {"an earning", Earn(r.id, 5), 15, {2, 5, 77, "move:earn"}},
      {"a spend the balance covers", Spend(r.id, 15), 0, {1, -15, 77, "move:spend"}},
      {"0 points earned: a row of 0", Earn(r.id, 0), 0, {2, 0, 77, "move:earn"}},
      {"0 points spent from nothing: a row of 0", Spend(r.id, 0), 0, {1, 0, 77, "move:spend"}},
  };
  std::vector<LedgerRow> expected;
  for (const auto& c : cases) {
    const auto run = MoveInUnit(c.entry);
    ASSERT_TRUE(run.moved) << c.what << ": " << run.moved.error().cause;
    EXPECT_EQ(run.balance_seen, c.balance) << c.what;
    EXPECT_EQ(PointsOf(r.id), c.balance) << c.what;
    // The list grows with each case, so every comparison also checks that the earlier rows are
    // unchanged and that exactly one was added.
    expected.push_back(c.row);
    EXPECT_EQ(MovesOf(r.id), expected) << c.what;
  }
  EXPECT_EQ(LedgerAudit(), 0);
}

TEST(LedgerMove, FailuresAnswerTheCallersErrorAndLeaveNothing) {
  const Reader r = MakeReader("ledger-refused@example.com", 10);
  const Reader gone = MakeReader("ledger-gone@example.com", 0);
  // The row stays in the table and is only marked deleted, so the move has to look at deleted_at
  // and not just for the id.
  Exec("UPDATE users SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {gone.id});
  struct Case {
    const char* what;
    ledger::Entry entry;
    bool related_fails;
    ledger::Step step;
    fw::Error answer;
    bool related_ran;
  };
  // As unsigned, -5 becomes 18446744073709551611, far above the balance of 10. 1 << 31 is
  // 2147483648, one more than a signed 32-bit number holds. Moves of 0 points still check that the
  // reader exists. Only the last case gets past the balance, which goes from 10 to 15 before the
  // related step refuses.
  const Case cases[] = {
      {"a spend beyond the balance", Spend(r.id, 11), false, ledger::Step::kBalance,
       kAnswers.insufficient, false},
      {"a negative price read as unsigned", Spend(r.id, static_cast<std::uint64_t>(-5)), false,
       ledger::Step::kBalance, kAnswers.insufficient, false},
      {"an earning beyond the ledger's range", Earn(r.id, 1ULL << 31), false,
       ledger::Step::kBalance, kAnswers.update_failed, false},
      {"an earning for a reader that is gone", Earn(gone.id, 5), false, ledger::Step::kBalance,
       kAnswers.reader_gone, false},
      {"a spend of a reader that is gone", Spend(gone.id, 1), false, ledger::Step::kBalance,
       kAnswers.reader_gone, false},
      {"0 points for a reader that is gone", Earn(gone.id, 0), false, ledger::Step::kBalance,
       kAnswers.reader_gone, false},
      {"the related row refused", Earn(r.id, 5), true, ledger::Step::kRelated,
       ecode::Params.Sub("related_refused"), true},
  };
  for (const auto& c : cases) {
    const auto run = MoveInUnit(c.entry, c.related_fails);
    ASSERT_FALSE(run.moved) << c.what;
    EXPECT_EQ(run.moved.error().step, c.step) << c.what;
    EXPECT_TRUE(run.moved.error().answer.Is(c.answer))
        << c.what << ": " << run.moved.error().answer.What();
    EXPECT_FALSE(run.moved.error().cause.empty()) << c.what;
    EXPECT_EQ(run.balance_seen.has_value(), c.related_ran) << c.what;
    // The balance is 10 again after each case, so every case starts from the same state; for the
    // refused related row this shows the rollback.
    EXPECT_EQ(PointsOf(r.id), 10u) << c.what;
    EXPECT_TRUE(MovesOf(r.id).empty()) << c.what;
    EXPECT_TRUE(MovesOf(gone.id).empty()) << c.what;
  }

  // Outside a unit of work nothing is sent.
  auto outside = ledger::Move(api_test::Db(), Earn(r.id, 5), kAnswers, 1);
  // The call above passes a ready related id, 1, in place of a step, and a context with no
  // transaction. A row lock taken there would end with its own statement and protect nothing after
  // it.
  ASSERT_FALSE(outside);
  EXPECT_TRUE(outside.error().answer.Is(kAnswers.update_failed));
  EXPECT_EQ(PointsOf(r.id), 10u);
  EXPECT_TRUE(MovesOf(r.id).empty());
}

}  // namespace
}  // namespace reading_test
