// Buying a locked chapter with points: one move of the points ledger (internal/logic/ledger),
// whose related row is the purchase.
#include <spdlog/spdlog.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/db/db.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/users.h"
#include "internal/logic/chapter/chapter.h"
#include "internal/logic/ledger/ledger.h"
#include "internal/model/do/user_chapter_purchases.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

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

  // One unit of work, in the order of the checks: the reader and the balance, an earlier
  // purchase, then the records. Its first statement takes the lock of the reader's row, so every
  // purchase of one reader waits there for the one before it to commit: the balance it checks is
  // the one its deduction changes, and an earlier purchase of the same chapter is seen.
  const ledger::Entry spend{.reader = in.UserId,
                            .direction = ledger::Direction::kSpend,
                            .points = PriceOf(ch),
                            .description = std::string(kPurchaseText) + ch.Title};
  // The statement on the reader's row is the unit's first: its failure (a lock not granted in
  // time, a lost connection) answers as the reading of the reader would.
  const ledger::Answers answers{.update_failed = ecode::Fail.Sub("user_query_failed"),
                                .reader_gone = ecode::NotFound.Sub("user_not_found"),
                                .insufficient = ecode::Fail.Sub("insufficient_points"),
                                .record_failed = ecode::Fail.Sub("point_log_failed")};
  bool earlier = false;
  auto done = dao::Users.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    earlier = false;  // a rerun after a conflict starts afresh
    auto moved =
        ledger::Move(tx, spend, answers, [&](const fw::Ctx& unit) -> fw::Result<std::int64_t> {
          model::do_::UserChapterPurchases row;
          row.UserId = in.UserId;
          row.ChapterId = in.Id;
          row.BookId = ch.BookId;
          row.PointsUsed = ch.RequiredScore;
          row.PurchaseTime = fw::db::NowText();
          auto purchase = dao::UserChapterPurchases.Ctx(unit).Insert(row);
          if (!purchase) {
            // The unique key on reader and chapter: the chapter was bought before. The unit is
            // rolled back (the deduction with it) and the request answers as an earlier purchase.
            earlier = fw::db::IsDuplicateKey(purchase.error());
            return fw::Fail(ecode::Fail.Sub("purchase_record_failed"));
          }
          return *purchase;
        });
    if (!moved) return fw::Fail(moved.error().answer);
    return fw::Ok();
  });
  if (!done && !earlier) {
    return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("purchase_record_failed")));
  }
  return bought;
}

}  // namespace logic
