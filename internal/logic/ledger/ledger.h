// The points ledger: every change of a reader's balance is a relative update of `users`.`points`
// together with one `user_points_logs` row, in the same unit of work as the row that caused it
// (a purchase, a sign-in, a watched ad). `brimlet ledger-audit` checks that every live reader's
// balance equals the sum of the reader's ledger rows.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace logic::ledger {

// The ledger's change types: they tell a spend from an earning, nothing more (the cause is
// told by the description and by the table of the related row).
inline constexpr std::int64_t kSpent = 1;
inline constexpr std::int64_t kEarned = 2;

enum class Direction { kSpend, kEarn };

// One change of a reader's balance.
struct Entry {
  std::int64_t reader = 0;
  Direction direction = Direction::kEarn;
  // How many points move. A spend is taken only from a balance that covers it (a number beyond
  // any balance, such as a negative price read as unsigned, is never covered); an earning is
  // at most what the ledger's change column holds (2^31 - 1).
  std::uint64_t points = 0;
  std::string description;
};

// The caller's coded answer for each way a move can fail.
struct Answers {
  fw::Error update_failed;  // the statement on the reader's row failed (or the earning is
                            // beyond the ledger's range)
  fw::Error reader_gone;    // no live row of the reader
  fw::Error insufficient;   // a spend the balance does not cover
  fw::Error record_failed;  // the ledger row was not written
};

// Where a move failed.
enum class Step { kBalance, kRelated, kRecord };

struct Failure {
  Step step = Step::kBalance;
  fw::Error answer;   // the caller's answer (the related step's own error as it is)
  std::string cause;  // what went wrong, for the caller's log line
};
using Moved = std::expected<void, Failure>;

// Writes the row the change belongs to and answers its id (the ledger row's related_order_id),
// or the caller's own failure.
using RelatedRow = std::function<fw::Result<std::int64_t>(const fw::Ctx&)>;

// Moves the entry's points, always in this order, inside the caller's unit of work `unit`:
//  1. the balance: one relative update of the reader's live row (points = points + n, or - n
//     where `points` >= n, so that the balance check and the deduction are one statement),
//     whose row lock the unit holds until it ends; every change of one reader's balance thus
//     waits for the one before it. A move of 0 points changes no balance: the row is locked by
//     a locking read instead (and a row written in the same second would not count as
//     changed);
//  2. `related`: the row that caused the change, written under that lock;
//  3. the ledger row: the change type of the direction, the signed change (0 for 0 points),
//     the related id and the description.
// A failure stops at its step; the unit must then fail, so that nothing of it stays. A move
// outside a unit of work is refused before any statement.
Moved Move(const fw::Ctx& unit, const Entry& entry, const Answers& answers,
           const RelatedRow& related);
// The same for a change whose related row is written already.
Moved Move(const fw::Ctx& unit, const Entry& entry, const Answers& answers,
           std::int64_t related_id);

}  // namespace logic::ledger
