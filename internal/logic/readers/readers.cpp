/*
 * Answers the back office's reads about reader accounts. Each list takes one path: conditions and
 * order go on a query, listing::Page bounds it, and CountAndPage gives the total and the rows.
 * Author data and titles live in other tables, so they are read afterwards for the ids of the page
 * alone, one IN statement per table, and matched in memory. A failed statement ends the method
 * with a sub-key naming the read that failed; no partial answer is given.
 */
#include "internal/logic/readers/readers.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/chapters.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_points_logs.h"
#include "internal/dao/users.h"
#include "internal/logic/sorting/sort_text.h"
#include "internal/model/entity/users.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

// The columns a reader list may be ordered by.
constexpr std::array<std::string_view, 5> kSortable = {"id", "username", "email", "points",
                                                       "created_at"};

// `query` ordered by the sort text when every column it names is sortable; newest account
// first otherwise.
fw::db::Query Ordered(const fw::db::Query& query, std::string_view text) {
  const auto& users = dao::Users.Columns();
  auto keys = sorting::ParseSortText(text, dao::Users.table());
  // One column outside the list discards the whole text, not just its own key: keys for `points`
  // and `avatar` give neither, but the newest account first.
  const bool allowed =
      keys && std::all_of(keys->begin(), keys->end(), [](const auto& key) {
        return std::find(kSortable.begin(), kSortable.end(), key.column) != kSortable.end();
      });
  if (!allowed) return query.OrderBy(users.Id, fw::db::kDesc);
  fw::db::Query ordered = query;
  for (const auto& key : *keys) {
    // OrderBy hands back the extended query, so the result is assigned each time. The keys keep
    // their sequence: the first one sorts, the later ones break its ties.
    ordered = ordered.OrderBy(key.column, key.descending ? fw::db::kDesc : fw::db::kAsc);
  }
  // Equal values keep one order from page to page.
  if (keys->back().column != std::string_view(users.Id))
    ordered = ordered.OrderBy(users.Id, fw::db::kDesc);
  // A text for `points` descending thus ends as points DESC, id DESC, while one whose last key is
  // `id` gets nothing added.
  return ordered;
}

// A LIKE pattern matching texts that start with `text` taken literally.
std::string StartsWith(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash makes LIKE read the next character as itself: `a_1` becomes `a\_1%`, which does
    // not match `ab1`. The backslash needs the same treatment, or it would escape whatever follows
    // it. The pattern is bound as a parameter, so no second level of escaping applies.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// Tells whether the keyword can also be an id. With at most 18 digits the largest value, 10^18 -
// 1, fits a signed 64-bit integer, so std::stoll in Search cannot overflow and throw; a longer run
// of digits is searched as text alone. The cast matters because std::isdigit is undefined for the
// negative values that bytes of UTF-8 text take where char is signed.
bool AllDigits(std::string_view text) {
  return !text.empty() && text.size() <= 18 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// The search of the list: an id, or an e-mail or user name starting with the keyword.
fw::db::Query Search(const fw::db::Query& query, std::string_view keyword) {
  if (keyword.empty()) return query;
  const std::string pattern = StartsWith(keyword);
  if (AllDigits(keyword)) {
    // The parentheses keep the OR together when other conditions are joined to it with AND.
    // Keyword `007` looks up id 7, but e-mails and names that start with `007`.
    return query.WhereRaw("(`id` = ? OR `email` LIKE ? OR `username` LIKE ?)",
                          {std::stoll(std::string(keyword)), pattern, pattern});
  }
  return query.WhereRaw("(`email` LIKE ? OR `username` LIKE ?)", {pattern, pattern});
}

// A reader's live author row.
struct AuthorOf {
  std::int64_t id = 0;
  std::int64_t userId = 0;
  // The value 1 alone makes List and Detail set IsAuthor.
  std::int64_t status = 0;
  std::string penName;
  static auto Columns() {
    using fw::db::Col;
    using C = model::AuthorsColumns;
    return std::tuple{Col(C::Id, &AuthorOf::id), Col(C::UserId, &AuthorOf::userId),
                      Col(C::Status, &AuthorOf::status), Col(C::PenName, &AuthorOf::penName)};
  }
};

// An id and a title (of a book or a chapter).
struct Titled {
  std::int64_t id = 0;
  std::string title;
};
// The fields come from Titled, so TitlesOf reads row.id and row.title for either type; what
// differs is the table whose column names Columns gives.
struct BookTitle : Titled {
  static auto Columns() {
    return std::tuple{fw::db::Col(model::BooksColumns::Id, &BookTitle::id),
                      fw::db::Col(model::BooksColumns::Title, &BookTitle::title)};
  }
};
struct ChapterTitle : Titled {
  static auto Columns() {
    return std::tuple{fw::db::Col(model::ChaptersColumns::Id, &ChapterTitle::id),
                      fw::db::Col(model::ChaptersColumns::Title, &ChapterTitle::title)};
  }
};

// Maps id to title for those of `ids` that have a row; an id without one is simply absent, which
// callers must allow for. Repeated ids do no harm, since IN yields a row once. The database error
// is passed on as it is, and the caller puts its own coded error in its place.
template <class Rec>
fw::Result<std::unordered_map<std::int64_t, std::string>> TitlesOf(const fw::db::Query& query,
                                                                   std::vector<fw::db::Value> ids) {
  std::unordered_map<std::int64_t, std::string> out;
  // An empty page needs no titles, so no statement with an empty IN list is sent.
  if (ids.empty()) return out;
  auto rows = query.WhereIn("id", std::move(ids)).template AllAs<Rec>();
  if (!rows) return fw::Fail(rows.error());
  for (auto& row : *rows) out.emplace(row.id, std::move(row.title));
  return out;
}

}  // namespace

// The total counts every match of the search, while author fields are filled for the rows of this
// page only.
fw::Result<model::ReaderListOut> sReader::List(const fw::Ctx& ctx,
                                               const model::ReaderListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.Keyword));
  auto query = Ordered(Search(dao::Users.Ctx(ctx), in.Keyword), in.Sort);
  auto page = listing::Page(query, in.Page, in.Size, limits_.max_page_rows)
                  .CountAndPage<model::ReaderItem>();
  if (!page) return fw::Fail(ecode::Fail.Sub("user_query_failed"));

  // The page's author rows, by one IN statement.
  std::vector<fw::db::Value> ids;
  for (const auto& reader : page->list) ids.emplace_back(reader.Id);
  if (!ids.empty()) {
    auto authors = dao::Authors.Ctx(ctx)
                       .WhereIn(dao::Authors.Columns().UserId, std::move(ids))
                       .AllAs<AuthorOf>();
    if (!authors) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
    std::unordered_map<std::int64_t, const AuthorOf*> by_user;
    // The map points into `authors`, which must therefore stay unchanged while the map is in use.
    // Should two rows name one reader, the first one read wins.
    for (const auto& a : *authors) by_user.emplace(a.userId, &a);
    for (auto& reader : page->list) {
      auto it = by_user.find(reader.Id);
      // A reader without a live author row is normal and keeps the item's default author fields.
      if (it == by_user.end()) continue;
      reader.AuthorId = it->second->id;
      reader.AuthorStatus = it->second->status;
      // An author row of another status still shows its id, status and pen name, but IsAuthor is
      // false.
      reader.IsAuthor = it->second->status == 1;
      reader.PenName = it->second->penName;
    }
  }
  return model::ReaderListOut{.Total = page->total, .List = std::move(page->list)};
}

// Makes five reads in turn: the account, its author row and three counts. The account comes first,
// so an unknown id is answered before the others run.
fw::Result<model::ReaderDetailOut> sReader::Detail(const fw::Ctx& ctx,
                                                   const model::ReaderDetailIn& in) const {
  auto row = dao::Users.Ctx(ctx).WherePri(in.Id).OneAs<model::entity::Users>();
  // The outer result tells a failed read, the inner one a missing row; they are answered with
  // different codes.
  if (!row) return fw::Fail(ecode::Fail.Sub("user_query_failed"));
  if (!*row) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  const auto& user = **row;
  model::ReaderDetailOut out;
  out.Id = user.Id;
  out.Username = user.Username;
  out.Email = user.Email;
  out.Avatar = user.Avatar;
  out.Points = user.Points;
  out.AttentionCount = user.AttentionCount;
  out.CreatedAt = user.CreatedAt;
  out.UpdatedAt = user.UpdatedAt;

  auto author = dao::Authors.Ctx(ctx).Where(dao::Authors.Columns().UserId, in.Id).OneAs<AuthorOf>();
  if (!author) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  // Unlike a missing account, a missing author row is no error: the author fields keep their
  // defaults.
  if (*author) {
    out.AuthorId = (*author)->id;
    out.AuthorStatus = (*author)->status;
    out.IsAuthor = (*author)->status == 1;
    out.PenName = (*author)->penName;
  }

  const auto& bought = dao::UserChapterPurchases.Columns();
  auto purchases = dao::UserChapterPurchases.Ctx(ctx).Where(bought.UserId, in.Id).Count();
  // This tests whether the read worked, not the number: a reader without purchases passes with a
  // count of 0.
  if (!purchases) return fw::Fail(ecode::Fail.Sub("purchase_query_failed"));
  auto shelf = dao::Bookshelves.Ctx(ctx).Where(dao::Bookshelves.Columns().UserId, in.Id).Count();
  if (!shelf) return fw::Fail(ecode::Fail.Sub("bookshelf_query_failed"));
  auto logs =
      dao::UserPointsLogs.Ctx(ctx).Where(dao::UserPointsLogs.Columns().UserId, in.Id).Count();
  if (!logs) return fw::Fail(ecode::Fail.Sub("points_log_query_failed"));
  out.PurchasesCount = *purchases;
  out.ShelfCount = *shelf;
  out.PointsLogsCount = *logs;
  return out;
}

// The account itself is not looked up, so an id without ledger rows answers an empty list and a
// total of 0, not NotFound.
fw::Result<model::ReaderPointsOut> sReader::Points(const fw::Ctx& ctx,
                                                   const model::ReaderPointsIn& in) const {
  const auto& logs = dao::UserPointsLogs.Columns();
  auto query = dao::UserPointsLogs.Ctx(ctx).Where(logs.UserId, in.UserId);
  // 0 asks for both kinds; 1 narrows the list to spends and 2 to earnings, as ledger::kSpent and
  // ledger::kEarned.
  if (in.ChangeType != 0) query = query.Where(logs.ChangeType, in.ChangeType);
  // Newest first, by the index on reader and time.
  query = query.OrderBy(logs.CreatedAt, fw::db::kDesc).OrderBy(logs.Id, fw::db::kDesc);
  auto page = listing::Page(query, in.Page, in.Size, limits_.max_page_rows)
                  .CountAndPage<model::PointsLogItem>();
  if (!page) return fw::Fail(ecode::Fail.Sub("points_log_query_failed"));
  return model::ReaderPointsOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<model::ReaderPurchasesOut> sReader::Purchases(const fw::Ctx& ctx,
                                                         const model::ReaderPurchasesIn& in) const {
  const auto& bought = dao::UserChapterPurchases.Columns();
  // The id settles the order of purchases with equal times, so that a row keeps its place from one
  // page to the next.
  auto query = dao::UserChapterPurchases.Ctx(ctx)
                   .Where(bought.UserId, in.UserId)
                   .OrderBy(bought.PurchaseTime, fw::db::kDesc)
                   .OrderBy(bought.Id, fw::db::kDesc);
  auto page = listing::Page(query, in.Page, in.Size, limits_.max_page_rows)
                  .CountAndPage<model::PurchaseItem>();
  if (!page) return fw::Fail(ecode::Fail.Sub("purchase_query_failed"));

  // The titles of the page's books and chapters, by one IN statement each.
  std::vector<fw::db::Value> books;
  std::vector<fw::db::Value> chapters;
  // Two chapters bought of one book put its id in the list twice, which TitlesOf accepts.
  for (const auto& p : page->list) {
    books.emplace_back(p.BookId);
    chapters.emplace_back(p.ChapterId);
  }
  auto book_titles = TitlesOf<BookTitle>(dao::Books.Ctx(ctx), std::move(books));
  if (!book_titles) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  auto chapter_titles = TitlesOf<ChapterTitle>(dao::Chapters.Ctx(ctx), std::move(chapters));
  if (!chapter_titles) return fw::Fail(ecode::Fail.Sub("chapter_query_failed"));
  for (auto& p : page->list) {
    // The title is copied, not moved, because several purchases on the page may share a book.
    // Where no title was found the field stays as it was, and the purchase is still listed.
    if (auto it = book_titles->find(p.BookId); it != book_titles->end()) p.BookTitle = it->second;
    if (auto it = chapter_titles->find(p.ChapterId); it != chapter_titles->end()) {
      p.ChapterTitle = it->second;
    }
  }
  return model::ReaderPurchasesOut{.Total = page->total, .List = std::move(page->list)};
}

}  // namespace logic
