/*
 * Changes a reader's points balance and records the change inside a unit of work the caller has
 * opened. Move checks the entry, then runs Balance, the related callback and Record in turn,
 * handing the callback's id on to the ledger row. Each failure carries its step, the caller's
 * answer and a cause text. Nothing is rolled back here; that is left to the caller's unit.
 */
#include "internal/logic/ledger/ledger.h"

#include <limits>
#include <utility>

#include "internal/dao/user_points_logs.h"
#include "internal/dao/users.h"
#include "internal/model/do/user_points_logs.h"

namespace logic::ledger {
namespace {

// The ledger's `points_change` is a 32-bit signed column and must equal the balance's change.
constexpr std::uint64_t kLedgerRange = std::numeric_limits<std::int32_t>::max();

std::unexpected<Failure> Failed(Step step, const fw::Error& answer, std::string cause) {
  return std::unexpected<Failure>(
      Failure{.step = step, .answer = answer, .cause = std::move(cause)});
}

// Step 1: the balance, under the lock of the reader's row.
Moved Balance(const fw::Ctx& unit, const Entry& entry, const Answers& answers) {
  const auto& c = dao::Users.Columns();
  const auto reader = dao::Users.Ctx(unit).WherePri(entry.reader);
  if (entry.points == 0) {
    auto locked = reader.LockUpdate().Exists();
    if (!locked) return Failed(Step::kBalance, answers.update_failed, locked.error().What());
    if (!*locked) return Failed(Step::kBalance, answers.reader_gone, "no live reader row");
    return {};
  }
  // For a spend the cast can change the value: a price of -5 read as unsigned is 2^64 - 5 and
  // becomes -5 again here. The comparison below therefore uses entry.points, which no balance
  // reaches, and not n.
  const auto n = static_cast<std::int64_t>(entry.points);
  if (entry.direction == Direction::kEarn) {
    auto raised = reader.Increment(c.Points, n);
    if (!raised) return Failed(Step::kBalance, answers.update_failed, raised.error().What());
    if (*raised != 1) return Failed(Step::kBalance, answers.reader_gone, "no live reader row");
    return {};
  }
  // With a balance of 80, a spend of 50 matches the row and leaves 30; with a balance of 30 no row
  // matches and the count is 0.
  auto taken = reader.WhereGTE(c.Points, entry.points).Decrement(c.Points, n);
  if (!taken) return Failed(Step::kBalance, answers.update_failed, taken.error().What());
  if (*taken == 1) return {};
  // Nothing taken: no live reader, or too few points (the lock is taken either way).
  auto found = reader.LockUpdate().Exists();
  if (!found) return Failed(Step::kBalance, answers.update_failed, found.error().What());
  if (!*found) return Failed(Step::kBalance, answers.reader_gone, "no live reader row");
  // The row exists, so it was the points condition that kept the update from matching.
  return Failed(Step::kBalance, answers.insufficient, "the balance does not cover the spend");
}

// Step 3: the ledger row.
Moved Record(const fw::Ctx& unit, const Entry& entry, const Answers& answers,
             std::int64_t related_id) {
  // Made signed before it is negated below, because minus an unsigned 50 would wrap to a huge
  // positive number.
  const auto n = static_cast<std::int64_t>(entry.points);
  model::do_::UserPointsLogs row;
  row.UserId = entry.reader;
  row.ChangeType = entry.direction == Direction::kSpend ? kSpent : kEarned;
  // A spend of 50 is stored as -50 and an earning of 50 as 50, so that a reader's rows can be
  // summed to the balance.
  row.PointsChange = entry.direction == Direction::kSpend ? -n : n;
  row.RelatedOrderId = related_id;
  row.Description = entry.description;
  auto written = dao::UserPointsLogs.Ctx(unit).Insert(row);
  if (!written) return Failed(Step::kRecord, answers.record_failed, written.error().What());
  return {};
}

}  // namespace

Moved Move(const fw::Ctx& unit, const Entry& entry, const Answers& answers,
           const RelatedRow& related) {
  // Without a unit the row lock would end with its own statement, and a later failure would leave
  // the balance changed with no ledger row.
  if (unit.transaction() == nullptr) {
    return Failed(Step::kBalance, answers.update_failed, "a move of points outside a unit of work");
  }
  if (entry.direction == Direction::kEarn && entry.points > kLedgerRange) {
    return Failed(Step::kBalance, answers.update_failed,
                  std::to_string(entry.points) + " points exceed the ledger's range");
  }
  if (auto moved = Balance(unit, entry, answers); !moved) return moved;
  auto id = related(unit);
  if (!id) return Failed(Step::kRelated, id.error(), id.error().What());
  return Record(unit, entry, answers, *id);
}

Moved Move(const fw::Ctx& unit, const Entry& entry, const Answers& answers,
           std::int64_t related_id) {
  // The callback ignores its unit and cannot fail, so this overload never reports Step::kRelated.
  return Move(unit, entry, answers,
              [related_id](const fw::Ctx&) -> fw::Result<std::int64_t> { return related_id; });
}

}  // namespace logic::ledger
