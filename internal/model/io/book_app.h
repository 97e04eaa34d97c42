// Input and output records of the book service for readers: browsing, the detail page, rating
// and the reader's own books.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/author.h"
#include "internal/model/category.h"
#include "internal/model/table/books.h"

namespace model {

namespace detail {

// The columns and relations of the two book records of the reader app (the list item and the
// detail page), which read the same columns of `books`.
template <class B>
auto AppBookColumns() {
  using fw::db::Col;
  // Works for any B that has all 19 members named here, whatever their types: `createdAt` is an
  // optional string in the list item and a plain string in the detail page, and both bind through
  // the member pointer. A missing member is a compile error, so a column that only one of the
  // records holds must be added in that record's own Columns(), as the list item does with
  // `latestChapterId`.
  return std::tuple{Col(BooksColumns::Id, &B::id),
                    Col(BooksColumns::CoverUrl, &B::coverUrl),
                    Col(BooksColumns::Rating, &B::rating),
                    Col(BooksColumns::Title, &B::title),
                    Col(BooksColumns::Description, &B::description),
                    Col(BooksColumns::AuthorId, &B::authorId),
                    Col(BooksColumns::IsFeatured, &B::isFeatured),
                    Col(BooksColumns::Language, &B::language),
                    Col(BooksColumns::CategoryId, &B::categoryId),
                    Col(BooksColumns::Status, &B::status),
                    Col(BooksColumns::WordsCount, &B::wordsCount),
                    Col(BooksColumns::ChaptersCount, &B::chaptersCount),
                    Col(BooksColumns::ReadCount, &B::readCount),
                    Col(BooksColumns::CurrentReaders, &B::currentReaders),
                    Col(BooksColumns::Tags, &B::tags),
                    Col(BooksColumns::IsRecommended, &B::isRecommended),
                    Col(BooksColumns::IsHot, &B::isHot),
                    Col(BooksColumns::CreatedAt, &B::createdAt),
                    Col(BooksColumns::UpdatedAt, &B::updatedAt)};
}
// Shared by both records because they name the nested members and their keys alike. It relies on
// AppBookColumns() reading `authorId` and `categoryId`; without them there would be no key to find
// the related rows by.
template <class B>
auto AppBookRelations() {
  return std::tuple{fw::db::Rel(&B::author, &B::authorId),
                    fw::db::Rel(&B::category, &B::categoryId)};
}

}  // namespace detail

// One book of the browsing list with the caller's own state.
struct BookAppItem {
  std::int64_t id = 0;
  std::string coverUrl;
  double rating = 0;
  std::string title;
  std::string description;
  std::int64_t authorId = 0;
  // The reader-app type, unlike the back office's Author, sends the author's status and keeps the
  // account id out of the output.
  AppAuthor author;  // authors.id = books.author_id; zero-valued when missing or deleted
  std::int64_t isFeatured = 0;
  std::string language;
  std::int64_t categoryId = 0;
  Category category;  // categories.id = books.category_id; zero-valued when missing or deleted
  std::int64_t status = 0;
  std::int64_t wordsCount = 0;
  std::int64_t chaptersCount = 0;
  std::int64_t latestChapterId = 0;  // the live chapter with the highest sort (then id), or 0
  std::int64_t readCount = 0;
  std::int64_t currentReaders = 0;
  std::string tags;
  std::int64_t isRecommended = 0;
  std::int64_t isHot = 0;
  // Optional, so that an unset date stays distinct from an empty text. The detail page uses plain
  // strings for the same two columns, so clients see a different form of "unset" there.
  std::optional<std::string> createdAt{};  // null when unset
  std::optional<std::string> updatedAt{};
  // This and the next two members are not columns of `books`. Loading the row leaves them at false
  // and 0, and they must be filled per caller afterwards.
  bool hasRated = false;  // the caller has a rating row for the book
  // Read it together with `hasRated`: 0 here is also the initial value, so the flag is what tells
  // whether a rating row exists.
  double myRating = 0;    // the caller's score, 0 when none
  bool isInBookshelf = false;

  static auto Fields() {
    using fw::Field;
    using B = BookAppItem;
    // The 25 keys are made of 20 columns, the two nested records and the three members of caller
    // state. All are sent whether or not the caller state was filled, so a list item that skipped
    // that step would show the defaults.
    return std::tuple{Field("id", &B::id, "", "书籍ID"),
                      Field("coverUrl", &B::coverUrl, "", "封面图"),
                      Field("rating", &B::rating, "", "评分"),
                      Field("title", &B::title, "", "书名"),
                      Field("description", &B::description, "", "简介"),
                      Field("authorId", &B::authorId, "", "作者ID"),
                      Field("author", &B::author, "", "作者"),
                      Field("isFeatured", &B::isFeatured, "", "是否精选"),
                      Field("language", &B::language, "", "语言"),
                      Field("categoryId", &B::categoryId, "", "分类ID"),
                      Field("category", &B::category, "", "分类"),
                      Field("status", &B::status, "", "状态"),
                      Field("wordsCount", &B::wordsCount, "", "字数"),
                      Field("chaptersCount", &B::chaptersCount, "", "章节数"),
                      Field("latestChapterId", &B::latestChapterId, "", "最新章节ID"),
                      Field("readCount", &B::readCount, "", "阅读人数"),
                      Field("currentReaders", &B::currentReaders, "", "在读人数"),
                      Field("tags", &B::tags, "", "标签"),
                      Field("isRecommended", &B::isRecommended, "", "是否推荐"),
                      Field("isHot", &B::isHot, "", "是否热门"),
                      Field("createdAt", &B::createdAt, "", "创建时间"),
                      Field("updatedAt", &B::updatedAt, "", "更新时间"),
                      Field("hasRated", &B::hasRated, "", "是否已评分"),
                      Field("myRating", &B::myRating, "", "我的评分"),
                      Field("isInBookshelf", &B::isInBookshelf, "", "是否在书架")};
  }
  static auto Columns() {
    // Joins the 19 shared columns with one more, giving 20. std::tuple_cat accepts only tuples,
    // which is why the single column is wrapped in one. `latestChapterId` cannot move into the
    // shared helper, because BookAppDetailOut has no such member and would no longer compile.
    return std::tuple_cat(
        detail::AppBookColumns<BookAppItem>(),
        std::tuple{fw::db::Col(BooksColumns::LatestChapterId, &BookAppItem::latestChapterId)});
  }
  static auto Relations() { return detail::AppBookRelations<BookAppItem>(); }
};

// The detail page of one book with the caller's own state. It reads `is_hot` but does not
// send it; the dates are text, empty when unset.
struct BookAppDetailOut {
  std::int64_t id = 0;
  std::string coverUrl;
  double rating = 0;
  std::string title;
  std::string description;
  std::int64_t authorId = 0;
  // Filled through the shared relations from `authorId`, just as in the list item; the same holds
  // for `category` and `categoryId`.
  AppAuthor author;
  std::int64_t isFeatured = 0;
  std::string language;
  std::int64_t categoryId = 0;
  Category category;
  std::int64_t status = 0;
  std::int64_t wordsCount = 0;
  std::int64_t chaptersCount = 0;
  std::int64_t readCount = 0;
  std::int64_t currentReaders = 0;
  std::string tags;
  std::int64_t isRecommended = 0;
  // Must stay although it is not sent: the shared column list takes the address of this member, so
  // removing it would break the build of Columns() for this record.
  std::int64_t isHot = 0;
  // From here to `isInBookshelf` the values belong to the caller and not to the book. None of them
  // is in Columns(), so they keep their initializers until they are set separately from the row.
  bool hasRated = false;
  double myRating = 0;
  bool hasRead = false;           // the caller has a reading-history row for the book
  // For example, 5 of 20 live chapters read gives 25. Since the base is the live chapters, the
  // percentage can change when chapters are added or deleted, without the reader doing anything.
  std::int64_t readProgress = 0;  // percent of the live chapters read, 0 to 100
  std::int64_t lastChapterId = 0;
  // A plain string without a column in `books`; it starts out empty and belongs to the caller's
  // reading, not to the book's own dates below.
  std::string lastReadAt;
  bool isInBookshelf = false;
  std::string createdAt;
  std::string updatedAt;

  static auto Fields() {
    using fw::Field;
    using B = BookAppDetailOut;
    // Sends 27 keys: 18 of the 19 columns read, since `isHot` is left out, then the two nested
    // records and the seven members of caller state. The order differs from that of the members
    // and of Columns(), which is harmless because each entry names its own member.
    return std::tuple{Field("id", &B::id, "", "书籍ID"),
                      Field("coverUrl", &B::coverUrl, "", "封面图"),
                      Field("rating", &B::rating, "", "评分"),
                      Field("title", &B::title, "", "书名"),
                      Field("description", &B::description, "", "简介"),
                      Field("authorId", &B::authorId, "", "作者ID"),
                      Field("author", &B::author, "", "作者"),
                      Field("isFeatured", &B::isFeatured, "", "是否精选"),
                      Field("language", &B::language, "", "语言"),
                      Field("categoryId", &B::categoryId, "", "分类ID"),
                      Field("category", &B::category, "", "分类"),
                      Field("status", &B::status, "", "状态"),
                      Field("wordsCount", &B::wordsCount, "", "字数"),
                      Field("chaptersCount", &B::chaptersCount, "", "章节数"),
                      Field("readCount", &B::readCount, "", "阅读人数"),
                      Field("currentReaders", &B::currentReaders, "", "在读人数"),
                      Field("tags", &B::tags, "", "标签"),
                      Field("isRecommended", &B::isRecommended, "", "是否推荐"),
                      Field("hasRated", &B::hasRated, "", "是否已评分"),
                      Field("myRating", &B::myRating, "", "我的评分"),
                      Field("hasRead", &B::hasRead, "", "是否读过"),
                      Field("readProgress", &B::readProgress, "", "阅读进度（百分比）"),
                      Field("lastChapterId", &B::lastChapterId, "", "最后阅读章节ID"),
                      Field("lastReadAt", &B::lastReadAt, "", "最后阅读时间"),
                      Field("isInBookshelf", &B::isInBookshelf, "", "是否在书架"),
                      Field("createdAt", &B::createdAt, "", "创建时间"),
                      Field("updatedAt", &B::updatedAt, "", "更新时间")};
  }
  // Uses the shared set as it is, so a column added to the helper for the list item is also read
  // here and needs a matching member in this record.
  static auto Columns() { return detail::AppBookColumns<BookAppDetailOut>(); }
  static auto Relations() { return detail::AppBookRelations<BookAppDetailOut>(); }
};

// One book of the reader's own list.
struct MyBookItem {
  std::int64_t id = 0;
  std::string title;
  std::string coverUrl;
  std::string description;
  // Truncating drops the fraction, so a shelf entry at 45.9 percent shows 45, and one at 99.9
  // shows 99 and not 100.
  std::int64_t progress = 0;  // from the entry: the shelf's percent truncated, 0 for history
  bool isInShelf = false;
  std::string lastReadAt;  // from the entry, empty when unset
  std::int64_t status = 0;
  // The author and the category are sent as bare ids in this list. The record has no Relations(),
  // so no nested rows are loaded for it.
  std::int64_t authorId = 0;
  std::int64_t categoryId = 0;
  double rating = 0;
  bool hasRated = false;
  double myRating = 0;

  static auto Fields() {
    using fw::Field;
    using B = MyBookItem;
    // Of the 13 keys, eight come from `books`. The other five, `progress`, `isInShelf`,
    // `lastReadAt`, `hasRated` and `myRating`, come from elsewhere and have to be set before the
    // item is sent.
    return std::tuple{Field("id", &B::id, "", "书籍ID"),
                      Field("title", &B::title, "", "书名"),
                      Field("coverUrl", &B::coverUrl, "", "封面图"),
                      Field("description", &B::description, "", "简介"),
                      Field("progress", &B::progress, "", "阅读进度（百分比）"),
                      Field("isInShelf", &B::isInShelf, "", "是否在书架"),
                      Field("lastReadAt", &B::lastReadAt, "", "最后阅读时间"),
                      Field("status", &B::status, "", "状态"),
                      Field("authorId", &B::authorId, "", "作者ID"),
                      Field("categoryId", &B::categoryId, "", "分类ID"),
                      Field("rating", &B::rating, "", "评分"),
                      Field("hasRated", &B::hasRated, "", "是否已评分"),
                      Field("myRating", &B::myRating, "", "我的评分")};
  }
  static auto Columns() {
    using fw::db::Col;
    using B = MyBookItem;
    // Only the book's own data is mapped. `progress` and `lastReadAt` belong to the shelf or
    // history entry, so loading a book does not overwrite them with a column value, and the entry
    // has to be matched to its book by `id`.
    return std::tuple{Col(BooksColumns::Id, &B::id),
                      Col(BooksColumns::Title, &B::title),
                      Col(BooksColumns::CoverUrl, &B::coverUrl),
                      Col(BooksColumns::Description, &B::description),
                      Col(BooksColumns::Status, &B::status),
                      Col(BooksColumns::AuthorId, &B::authorId),
                      Col(BooksColumns::CategoryId, &B::categoryId),
                      Col(BooksColumns::Rating, &B::rating)};
  }
};

// `UserId` does not select books by itself; it names the reader whose rating and shelf state the
// items show. `AuthorId` is a separate value and refers to an author row, not to an account.
struct BookAppListIn {
  int Page = 0;
  int Size = 0;
  bool IsRecommended = false;
  int IsLatest = 0;  // 1: newest first
  std::int64_t CategoryId = 0;
  std::string Title;        // contains
  std::int64_t UserId = 0;  // the caller's reader id, 0 for a guest
  std::int64_t AuthorId = 0;
  bool IsFeatured = false;
  bool IsHot = false;
  std::string Language;  // accepted and ignored
  // Only real columns can be named, so caller state such as `myRating` or `isInBookshelf` cannot
  // be sorted on.
  std::string Sort;      // on the columns of `books`; any other form: no order
};

struct BookAppListOut {
  std::int64_t Total = 0;
  std::vector<BookAppItem> List;
};

// `Id` is the book and `UserId` the reader for whom the rating, progress and shelf members of the
// answer are worked out.
struct BookAppDetailIn {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
};

// The book and the reader together say whose score this is; `Rating` is a double, so fractions
// such as 4.5 fit. The record itself sets no range for it.
struct BookAppRateIn {
  std::int64_t BookId = 0;
  std::int64_t UserId = 0;
  double Rating = 0;
};

// Holds no score, so a client that wants the book's rating after the change has to read the book
// again.
struct BookAppRateOut {
  bool Success = false;
};

struct MyBookListIn {
  // The type also decides which table the entries come from, and with it the meaning of `progress`
  // in the result: types 1 and 2 carry the shelf's percentage, type 3 gives 0. The initial 0 is
  // none of the three listed values, so a caller has to set it.
  int Type = 0;  // 1 reading, 2 finished, 3 reading history
  int Page = 0;
  int Size = 0;
  std::int64_t UserId = 0;
  // A sort text valid for one type may not be for another, because the column names are those of
  // the entry table and not of `books`. Sorting by a book's title, for instance, is not a matter
  // of naming the `books` column here.
  std::string Sort;  // on the columns of `bookshelves` (types 1, 2) or `user_read_history` (3)
};

// The items combine an entry with its book, so their order follows the entries, to which `Sort`
// applies, and not the order in which book rows happen to be read.
struct MyBookListOut {
  std::int64_t Total = 0;
  std::vector<MyBookItem> List;
};

}  // namespace model
