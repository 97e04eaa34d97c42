// The book queries of the reader app: browsing, the detail page, rating and the reader's own
// books. The caller's own state (rating, shelf, reading) is read after the books, and the
// lookups that only decorate an answer degrade to "not rated / not shelved / not read" instead
// of failing it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/book_ratings.h"
#include "internal/dao/books.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_read_history.h"
#include "internal/dao/user_read_records.h"
#include "internal/dao/users.h"
#include "internal/logic/book/book.h"
#include "internal/logic/sorting/sort_text.h"
#include "internal/model/do/book_ratings.h"
#include "internal/model/do/books.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// One entry of the reader's own list: a shelf row or a history row, in page order.
struct ShelfEntry {
  std::int64_t bookId = 0;
  double lastReadPercent = 0;
  std::string lastReadAt;  // empty when unset
  static auto Columns() {
    using fw::db::Col;
    return std::tuple{Col(model::BookshelvesColumns::BookId, &ShelfEntry::bookId),
                      Col(model::BookshelvesColumns::LastReadPercent, &ShelfEntry::lastReadPercent),
                      Col(model::BookshelvesColumns::LastReadAt, &ShelfEntry::lastReadAt)};
  }
};

struct HistoryEntry {
  std::int64_t bookId = 0;
  std::int64_t chapterId = 0;
  std::string readAt;
  static auto Columns() {
    using fw::db::Col;
    return std::tuple{Col(model::UserReadHistoryColumns::BookId, &HistoryEntry::bookId),
                      Col(model::UserReadHistoryColumns::ChapterId, &HistoryEntry::chapterId),
                      Col(model::UserReadHistoryColumns::ReadAt, &HistoryEntry::readAt)};
  }
};

// What the list shows of an entry.
struct EntryState {
  std::int64_t progress = 0;
  std::string lastReadAt;
};

template <class Item>
std::vector<fw::db::Value> BookIds(const std::vector<Item>& items) {
  std::vector<fw::db::Value> ids;
  ids.reserve(items.size());
  for (const auto& item : items) ids.emplace_back(item.id);
  return ids;
}

// The caller's scores of these books; empty when the lookup fails.
std::unordered_map<std::int64_t, double> ScoresOf(const fw::Ctx& ctx, std::int64_t user_id,
                                                  std::vector<fw::db::Value> book_ids) {
  std::unordered_map<std::int64_t, double> scores;
  const auto& c = dao::BookRatings.Columns();
  auto rows = dao::BookRatings.Ctx(ctx)
                  .Fields({c.BookId, c.Score})
                  .Where(c.UserId, user_id)
                  .WhereIn(c.BookId, std::move(book_ids))
                  .All();
  if (!rows) return scores;
  for (const auto& row : *rows) scores.emplace(row.Int(c.BookId), row.Float(c.Score));
  return scores;
}

// The caller's shelf books among these books.
fw::Result<std::unordered_set<std::int64_t>> ShelvedOf(const fw::Ctx& ctx, std::int64_t user_id,
                                                       std::vector<fw::db::Value> book_ids) {
  const auto& c = dao::Bookshelves.Columns();
  auto found = dao::Bookshelves.Ctx(ctx)
                   .Where(c.UserId, user_id)
                   .WhereIn(c.BookId, std::move(book_ids))
                   .Array<std::int64_t>(c.BookId);
  if (!found) return fw::Fail(found.error());
  return std::unordered_set<std::int64_t>(found->begin(), found->end());
}

// Percent of `total` chapters read, truncated toward zero and capped at 100.
std::int64_t ProgressPercent(std::int64_t read, std::int64_t total) {
  if (total <= 0) return 0;
  const double percent = static_cast<double>(read) / static_cast<double>(total) * 100.0;
  return std::min<std::int64_t>(100, static_cast<std::int64_t>(std::trunc(percent)));
}

// The detail page's reading state of the caller: the newest history row, then the share of
// the book's live chapters that have reading records. Each failed read leaves the rest unset.
void FillReading(const fw::Ctx& ctx, std::int64_t user_id, model::BookAppDetailOut& out) {
  const auto& h = dao::UserReadHistory.Columns();
  auto last = dao::UserReadHistory.Ctx(ctx)
                  .Fields({h.ChapterId, h.ReadAt})
                  .Where(h.UserId, user_id)
                  .Where(h.BookId, out.id)
                  .OrderBy(h.ReadAt, fw::db::kDesc)
                  .One();
  if (!last || !last->has_value() || (*last)->Int(h.ChapterId) <= 0) return;
  out.hasRead = true;
  out.lastChapterId = (*last)->Int(h.ChapterId);
  out.lastReadAt = (*last)->Text(h.ReadAt);

  const auto& ch = dao::Chapters.Columns();
  auto total = dao::Chapters.Ctx(ctx).Where(ch.BookId, out.id).Count();
  if (!total || *total <= 0) return;
  const auto& r = dao::UserReadRecords.Columns();
  auto read = dao::UserReadRecords.Ctx(ctx)
                  .Where(r.UserId, user_id)
                  .Where(r.BookId, out.id)
                  .WhereGT(r.ChapterId, 0)
                  .Count();
  if (!read) return;
  out.readProgress = ProgressPercent(*read, *total);
}

// The rating written in one unit of work. Its first statement locks the book's row, so the
// ratings of one book are applied one after another: each sees the rows committed before it,
// and the average it stores covers every committed rating. The rating rows themselves are read
// with locking reads so that they are the latest committed ones whatever snapshot the unit
// holds.
fw::Status WriteRating(const fw::Ctx& tx, const catalogue::Catalogue& cache,
                       const model::BookAppRateIn& in) {
  auto book = dao::Books.Ctx(tx).WherePri(in.BookId).LockUpdate().Exists();
  if (!book) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!*book) return fw::Fail(ecode::NotFound.Sub("book_not_found"));

  const auto& c = dao::BookRatings.Columns();
  auto mine =
      dao::BookRatings.Ctx(tx).Where(c.UserId, in.UserId).Where(c.BookId, in.BookId).LockUpdate();
  auto exists = mine.Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("rating_query_failed"));
  if (*exists) {
    model::do_::BookRatings score;
    score.Score = in.Rating;
    if (!mine.Update(score)) return fw::Fail(ecode::Fail.Sub("rating_update_failed"));
  } else {
    model::do_::BookRatings row;
    row.UserId = in.UserId;
    row.BookId = in.BookId;
    row.Score = in.Rating;
    if (!dao::BookRatings.Ctx(tx).Insert(row)) {
      return fw::Fail(ecode::Fail.Sub("rating_create_failed"));
    }
  }

  auto average = dao::BookRatings.Ctx(tx)
                     .Fields({"COALESCE(AVG(`score`), 0) as avg_rating"})
                     .Where(c.BookId, in.BookId)
                     .LockUpdate()
                     .One();
  if (!average) return fw::Fail(ecode::Fail.Sub("rating_calculation_failed"));
  model::do_::Books rating;
  rating.Rating = average->has_value() ? (*average)->Float("avg_rating") : 0.0;
  if (!dao::Books.Ctx(tx).WherePri(in.BookId).Update(rating)) {
    return fw::Fail(ecode::Fail.Sub("book_rating_update_failed"));
  }
  // The book's rating shows in the lists.
  catalogue::Changed(cache, tx, {catalogue::Part::kBooks});
  return fw::Ok();
}

}  // namespace

fw::Result<model::BookAppListOut> sBook::AppList(const fw::Ctx& ctx,
                                                 const model::BookAppListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.Title));
  const auto& c = dao::Books.Columns();
  auto query = dao::Books.Ctx(ctx);
  if (!in.Title.empty()) query = query.WhereContains(c.Title, in.Title, dao::Books.TitleIndex());
  if (in.CategoryId != 0) query = query.Where(c.CategoryId, in.CategoryId);
  if (in.IsRecommended) query = query.Where(c.IsRecommended, 1);
  if (in.AuthorId != 0) query = query.Where(c.AuthorId, in.AuthorId);
  if (in.IsFeatured) query = query.Where(c.IsFeatured, 1);
  if (in.IsHot) query = query.Where(c.IsHot, 1);
  if (in.IsLatest == 1) query = query.OrderBy(c.CreatedAt, fw::db::kDesc);
  query = sorting::OrderBySortText(query, in.Sort);
  // The total of the conditions is kept, and the rows of the first pages (each under its
  // statement); the caller's own state is read for each request below.
  auto paged =
      listing::Page(query, in.Page, in.Size, limits_.max_page_rows).DeferredPage().WithAll();
  auto page = catalogue::Page<model::BookAppItem>(catalogue_, ctx, {catalogue::Part::kBooks}, paged,
                                                  catalogue::Rows::kFirstPages);
  if (!page) return fw::Fail(ecode::Fail.Sub("book_query_failed"));

  model::BookAppListOut out{.Total = page->total, .List = std::move(page->list)};
  if (in.UserId <= 0 || out.List.empty()) return out;
  const auto scores = ScoresOf(ctx, in.UserId, BookIds(out.List));
  const auto shelved = ShelvedOf(ctx, in.UserId, BookIds(out.List));
  for (auto& item : out.List) {
    if (auto it = scores.find(item.id); it != scores.end()) {
      item.hasRated = true;
      item.myRating = it->second;
    }
    item.isInBookshelf = shelved && shelved->contains(item.id);
  }
  return out;
}

fw::Result<model::BookAppDetailOut> sBook::AppDetail(const fw::Ctx& ctx,
                                                     const model::BookAppDetailIn& in) const {
  if (in.Id == 0) return fw::Fail(ecode::Fail.Sub("book_id_required"));
  auto found = dao::Books.Ctx(ctx).WherePri(in.Id).WithAll().OneAs<model::BookAppDetailOut>();
  if (!found) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!found->has_value()) return fw::Fail(ecode::NotFound.Sub("book_not_found"));
  model::BookAppDetailOut out = std::move(**found);
  if (in.UserId <= 0) return out;

  const auto& s = dao::Bookshelves.Columns();
  auto shelved =
      dao::Bookshelves.Ctx(ctx).Where(s.UserId, in.UserId).Where(s.BookId, in.Id).Count();
  out.isInBookshelf = shelved && *shelved > 0;

  const auto& r = dao::BookRatings.Columns();
  auto rated = dao::BookRatings.Ctx(ctx)
                   .Fields({r.Score})
                   .Where(r.UserId, in.UserId)
                   .Where(r.BookId, in.Id)
                   .One();
  if (rated && rated->has_value() && (*rated)->Float(r.Score) > 0) {
    out.hasRated = true;
    out.myRating = (*rated)->Float(r.Score);
  }

  FillReading(ctx, in.UserId, out);
  return out;
}

fw::Result<model::BookAppRateOut> sBook::AppRate(const fw::Ctx& ctx,
                                                 const model::BookAppRateIn& in) const {
  if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("user_id_required"));
  if (in.BookId == 0) return fw::Fail(ecode::Fail.Sub("book_id_required"));
  if (!(in.Rating >= 1 && in.Rating <= 10)) return fw::Fail(ecode::Fail.Sub("rating_invalid"));
  auto book = dao::Books.Ctx(ctx).WherePri(in.BookId).Exists();
  if (!book) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!*book) return fw::Fail(ecode::NotFound.Sub("book_not_found"));
  auto user = dao::Users.Ctx(ctx).WherePri(in.UserId).Exists();
  if (!user) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*user) return fw::Fail(ecode::NotFound.Sub("user_not_found"));

  auto done = dao::BookRatings.Transaction(
      ctx, [&](const fw::Ctx& tx) -> fw::Status { return WriteRating(tx, catalogue_, in); });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("rating_update_failed")));
  return model::BookAppRateOut{.Success = true};
}

fw::Result<model::MyBookListOut> sBook::MyList(const fw::Ctx& ctx,
                                               const model::MyBookListIn& in) const {
  if (in.UserId == 0) return fw::Fail(ecode::Fail.Sub("user_id_required"));
  if (in.Type < 1 || in.Type > 3) return fw::Fail(ecode::Fail.Sub("type_invalid"));

  // The page of entries, in its order; a book listed twice keeps its first entry.
  std::int64_t total = 0;
  std::vector<fw::db::Value> ids;
  std::unordered_map<std::int64_t, EntryState> entries;
  auto note = [&](std::int64_t book_id, EntryState state) {
    if (entries.emplace(book_id, std::move(state)).second) ids.emplace_back(book_id);
  };
  if (in.Type == 3) {
    const auto& h = dao::UserReadHistory.Columns();
    auto query = dao::UserReadHistory.Ctx(ctx).Where(h.UserId, in.UserId);
    auto ordered = sorting::OrderBySortText(query, in.Sort);
    if (!sorting::ParseSortText(in.Sort, *query.table()))
      ordered = query.OrderBy(h.ReadAt, fw::db::kDesc);
    auto page = listing::Page(ordered, in.Page, in.Size, limits_.max_page_rows)
                    .CountAndPage<HistoryEntry>();
    if (!page) return fw::Fail(ecode::Fail.Sub("history_query_failed"));
    total = page->total;
    for (auto& e : page->list) note(e.bookId, {.progress = 0, .lastReadAt = std::move(e.readAt)});
  } else {
    const auto& s = dao::Bookshelves.Columns();
    auto query = dao::Bookshelves.Ctx(ctx)
                     .Where(s.UserId, in.UserId)
                     .Where(s.ReadStatus, in.Type == 2 ? 2 : 1);
    auto page = listing::Page(sorting::OrderBySortText(query, in.Sort), in.Page, in.Size,
                              limits_.max_page_rows)
                    .CountAndPage<ShelfEntry>();
    if (!page) return fw::Fail(ecode::Fail.Sub("bookshelf_query_failed"));
    total = page->total;
    for (auto& e : page->list) {
      note(e.bookId, {.progress = static_cast<std::int64_t>(std::trunc(e.lastReadPercent)),
                      .lastReadAt = std::move(e.lastReadAt)});
    }
  }
  model::MyBookListOut out{.Total = total, .List = {}};
  if (ids.empty()) return out;

  // The live books of the page, in the order the database returns them.
  auto books = dao::Books.Ctx(ctx).WhereIn(dao::Books.Columns().Id, ids).AllAs<model::MyBookItem>();
  if (!books) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  out.List = std::move(*books);

  std::unordered_set<std::int64_t> shelved;
  if (in.Type == 3) {
    auto found = ShelvedOf(ctx, in.UserId, ids);
    if (!found) return fw::Fail(ecode::Fail.Sub("bookshelf_query_failed"));
    shelved = std::move(*found);
  }
  for (auto& item : out.List) {
    if (auto it = entries.find(item.id); it != entries.end()) {
      item.progress = it->second.progress;
      item.lastReadAt = it->second.lastReadAt;
    }
    item.isInShelf = in.Type != 3 || shelved.contains(item.id);
  }

  if (out.List.empty()) return out;
  const auto scores = ScoresOf(ctx, in.UserId, BookIds(out.List));
  for (auto& item : out.List) {
    if (auto it = scores.find(item.id); it != scores.end()) {
      item.hasRated = true;
      item.myRating = it->second;
    }
  }
  return out;
}

}  // namespace logic
