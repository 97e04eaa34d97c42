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
    return std::tuple{fw::db::Col("id", &PricedChapter::Id),
                      fw::db::Col("book_id", &PricedChapter::BookId),
                      fw::db::Col("title", &PricedChapter::Title),
                      fw::db::Col("is_locked", &PricedChapter::IsLocked),
                      fw::db::Col("required_score", &PricedChapter::RequiredScore)};
  }
};

// The reader's balance.
struct Balance {
  std::uint64_t Points = 0;
  static auto Columns() { return std::tuple{fw::db::Col("points", &Balance::Points)}; }
};

// The price taken as an unsigned number: a negative price is larger than any balance, so such
// a chapter cannot be bought.
std::uint64_t PriceOf(const PricedChapter& chapter) {
  return static_cast<std::uint64_t>(chapter.RequiredScore);
}

fw::Result<bool> AlreadyBought(const fw::Ctx& ctx, std::int64_t user, std::int64_t chapter) {
  const auto& c = dao::UserChapterPurchases.Columns();
  auto found =
      dao::UserChapterPurchases.Ctx(ctx).Where(c.UserId, user).Where(c.ChapterId, chapter).Exists();
  if (!found) return fw::Fail(ecode::Fail.Sub("purchase_query_failed"));
  return *found;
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

  auto reader = dao::Users.Ctx(ctx).WherePri(in.UserId).OneAs<Balance>();
  if (!reader) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*reader) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  const std::uint64_t price = PriceOf(ch);
  if (price > (*reader)->Points) return fw::Fail(ecode::Fail.Sub("insufficient_points"));
  auto owned = AlreadyBought(ctx, in.UserId, in.Id);
  if (!owned) return fw::Fail(owned.error());
  if (*owned) return bought;

  // The checks above are repeated under the lock of the reader's row, the unit's first
  // statement: every purchase of one reader waits here for the one before it to commit, so the
  // balance it compares with is the one the deduction changes, and an earlier purchase of the
  // same chapter is seen.
  bool earlier = false;
  auto done = dao::Users.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    earlier = false;  // a rerun after a conflict starts afresh
    auto locked = dao::Users.Ctx(tx).WherePri(in.UserId).LockUpdate().OneAs<Balance>();
    if (!locked) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
    if (!*locked) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
    if (price > (*locked)->Points) return fw::Fail(ecode::Fail.Sub("insufficient_points"));
    auto again = AlreadyBought(tx, in.UserId, in.Id);
    if (!again) return fw::Fail(again.error());
    if (*again) {
      earlier = true;
      return fw::Ok();
    }

    // a. The balance, as one relative update.
    const auto amount = static_cast<std::int64_t>(price);
    auto taken =
        dao::Users.Ctx(tx).WherePri(in.UserId).Decrement(dao::Users.Columns().Points, amount);
    // A price of 0 may change no row (same second); the row exists, it was locked above.
    if (!taken || (amount > 0 && *taken != 1)) {
      spdlog::error("Failed to deduct points of user {}: {}", in.UserId,
                    taken ? std::string("no live reader row") : taken.error().What());
      return fw::Fail(ecode::Fail.Sub("score_deduction_failed"));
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
      // The unique key on reader and chapter: only a write that bypassed the lock above can
      // get here. The purchase exists, so the request answers as an earlier purchase.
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
