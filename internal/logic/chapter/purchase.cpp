// Buying a locked chapter with points. The price leaves the balance by a relative update, and
// the purchase row and its ledger row are written in the same unit of work.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/db/db.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_points_logs.h"
#include "internal/dao/users.h"
#include "internal/logic/chapter/chapter.h"
#include "internal/model/do/user_chapter_purchases.h"
#include "internal/model/do/user_points_logs.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

constexpr std::int64_t kChangeSpent = 1;
constexpr const char* kPurchaseText = "购买章节：";

// The chapter as the purchase needs it.
struct PricedChapter {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::string Title;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
  static auto Columns() {
    return std::tuple{
        fw::db::Col(model::ChaptersColumns::Id, &PricedChapter::Id),
        fw::db::Col(model::ChaptersColumns::BookId, &PricedChapter::BookId),
        fw::db::Col(model::ChaptersColumns::Title, &PricedChapter::Title),
        fw::db::Col(model::ChaptersColumns::IsLocked, &PricedChapter::IsLocked),
        fw::db::Col(model::ChaptersColumns::RequiredScore, &PricedChapter::RequiredScore)};
  }
};

// The reader's balance.
struct Balance {
  std::uint64_t Points = 0;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::UsersColumns::Points, &Balance::Points)};
  }
};

// The price taken as an unsigned number: a negative price is larger than any balance, so such
// a chapter cannot be bought.
std::uint64_t PriceOf(const PricedChapter& chapter) {
  return static_cast<std::uint64_t>(chapter.RequiredScore);
}

}  // namespace

fw::Result<model::ChapterAppPurchaseOut> sChapter::AppPurchase(
    const fw::Ctx& ctx, const model::ChapterAppPurchaseIn& in) const {
  const model::ChapterAppPurchaseOut bought{.Success = true};
  if (in.Id == 0) return fw::Fail(ecode::Fail.Sub("chapter_id_required"));
  if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("user_id_required"));

  auto chapter = dao::Chapters.Ctx(ctx).WherePri(in.Id).OneAs<PricedChapter>();
  if (!chapter) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  if (!*chapter) return fw::Fail(ecode::NotFound.Sub("chapter_not_found"));
  const PricedChapter& ch = **chapter;
  if (ch.IsLocked == 0) return bought;  // free: nothing to buy

  const std::uint64_t price = PriceOf(ch);
  const auto amount = static_cast<std::int64_t>(price);

  // One unit of work, in the order of the checks: the reader and the balance, an earlier
  // purchase, then the writes. Its first statement takes the lock of the reader's row, so every
  // purchase of one reader waits here for the one before it to commit: the balance it checks is
  // the one its deduction changes, and an earlier purchase of the same chapter is seen.
  bool earlier = false;
  auto done = dao::Users.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    earlier = false;  // a rerun after a conflict starts afresh
    const auto reader = dao::Users.Ctx(tx).WherePri(in.UserId);
    // a. The balance, as one relative update that only a live reader with enough points
    //    passes: the check and the deduction are one statement under the row's lock.
    if (price > 0) {
      auto taken = reader.WhereGTE(dao::Users.Columns().Points, price)
                       .Decrement(dao::Users.Columns().Points, amount);
      // It is the unit's first statement on the reader's row: its failure (a lock not granted
      // in time, a lost connection) answers as the reading of the reader would.
      if (!taken) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
      if (*taken != 1) {
        // Nothing deducted: no live reader, or too few points (the lock is taken either way).
        auto found = reader.LockUpdate().OneAs<Balance>();
        if (!found) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
        if (!*found) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
        return fw::Fail(ecode::Fail.Sub("insufficient_points"));
      }
    } else {
      // A price of 0 changes no balance (nor a row, within the same second): the lock alone.
      auto locked = reader.LockUpdate().OneAs<Balance>();
      if (!locked) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
      if (!*locked) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
    }
    // b. The purchase row.
    model::do_::UserChapterPurchases row;
    row.UserId = in.UserId;
    row.ChapterId = in.Id;
    row.BookId = ch.BookId;
    row.PointsUsed = ch.RequiredScore;
    row.PurchaseTime = fw::db::NowText();
    auto purchase = dao::UserChapterPurchases.Ctx(tx).Insert(row);
    if (!purchase) {
      // The unique key on reader and chapter: the chapter was bought before. The unit is rolled
      // back (the deduction with it) and the request answers as an earlier purchase.
      if (fw::db::IsDuplicateKey(purchase.error())) {
        earlier = true;
        return fw::Fail(ecode::Fail.Sub("purchase_record_failed"));
      }
      return fw::Fail(ecode::Fail.Sub("purchase_record_failed"));
    }
    // c. The ledger row, pointing at the purchase.
    model::do_::UserPointsLogs ledger;
    ledger.UserId = in.UserId;
    ledger.ChangeType = kChangeSpent;
    ledger.PointsChange = -amount;
    ledger.RelatedOrderId = *purchase;
    ledger.Description = std::string(kPurchaseText) + ch.Title;
    if (auto written = dao::UserPointsLogs.Ctx(tx).Insert(ledger); !written) {
      return fw::Fail(ecode::Fail.Sub("point_log_failed"));
    }
    return fw::Ok();
  });
  if (!done && !earlier) {
    return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("purchase_record_failed")));
  }
  return bought;
}

}  // namespace logic
