// Input and output records of the book service (back office), and the book list item.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/author.h"
#include "internal/model/category.h"
#include "internal/model/io/caller.h"
#include "internal/model/table/books.h"

namespace model {

// A back-office list item: the book row with its author and category.
struct Book {
  std::int64_t id = 0;
  // This key has to come from the row itself: the relation below uses it to find `author`, so the
  // id and the nested record describe the same author. A non-zero id beside a zero-valued `author`
  // means the author row is missing or deleted.
  std::int64_t authorId = 0;
  Author author;  // authors.id = books.author_id; zero-valued when missing or deleted
  std::int64_t categoryId = 0;
  Category category;  // categories.id = books.category_id; zero-valued when missing or deleted
  std::string title;
  std::string coverUrl;
  std::string description;
  std::int64_t status = 0;
  std::int64_t wordsCount = 0;
  std::int64_t chaptersCount = 0;
  std::int64_t latestChapterId = 0;  // the live chapter with the highest sort (then id), or 0
  double rating = 0;
  std::int64_t readCount = 0;
  std::int64_t currentReaders = 0;
  std::string tags;
  std::int64_t isRecommended = 0;
  std::int64_t isFeatured = 0;
  std::int64_t isHot = 0;
  std::string language;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    // The 20 keys sent are the 18 values mapped in Columns() plus the two nested records, `author`
    // and `category`. A new member reaches clients only once it is named here, and moving an entry
    // moves its key in the output.
    return std::tuple{Field("id", &Book::id, "", "书籍ID"),
                      Field("authorId", &Book::authorId, "", "作者ID"),
                      Field("author", &Book::author, "", "作者"),
                      Field("categoryId", &Book::categoryId, "", "分类ID"),
                      Field("category", &Book::category, "", "分类"),
                      Field("title", &Book::title, "", "书名"),
                      Field("coverUrl", &Book::coverUrl, "", "封面图"),
                      Field("description", &Book::description, "", "简介"),
                      Field("status", &Book::status, "", "状态"),
                      Field("wordsCount", &Book::wordsCount, "", "字数"),
                      Field("chaptersCount", &Book::chaptersCount, "", "章节数"),
                      Field("latestChapterId", &Book::latestChapterId, "", "最新章节ID"),
                      Field("rating", &Book::rating, "", "评分"),
                      Field("readCount", &Book::readCount, "", "阅读人数"),
                      Field("currentReaders", &Book::currentReaders, "", "在读人数"),
                      Field("tags", &Book::tags, "", "标签"),
                      Field("isRecommended", &Book::isRecommended, "", "是否推荐"),
                      Field("isFeatured", &Book::isFeatured, "", "是否精选"),
                      Field("isHot", &Book::isHot, "", "是否热门"),
                      Field("language", &Book::language, "", "语言")};
  }
  // Pairs each column with the member that receives it. `author` and `category` are absent because
  // they are not columns of `books`; Relations() supplies them. A member left out of this tuple is
  // not read from the row and keeps its initializer, such as 0 or an empty string.
  static auto Columns() {
    using fw::db::Col;
    return std::tuple{Col(BooksColumns::Id, &Book::id),
                      Col(BooksColumns::AuthorId, &Book::authorId),
                      Col(BooksColumns::CategoryId, &Book::categoryId),
                      Col(BooksColumns::Title, &Book::title),
                      Col(BooksColumns::CoverUrl, &Book::coverUrl),
                      Col(BooksColumns::Description, &Book::description),
                      Col(BooksColumns::Status, &Book::status),
                      Col(BooksColumns::WordsCount, &Book::wordsCount),
                      Col(BooksColumns::ChaptersCount, &Book::chaptersCount),
                      Col(BooksColumns::Rating, &Book::rating),
                      Col(BooksColumns::ReadCount, &Book::readCount),
                      Col(BooksColumns::CurrentReaders, &Book::currentReaders),
                      Col(BooksColumns::Tags, &Book::tags),
                      Col(BooksColumns::IsRecommended, &Book::isRecommended),
                      Col(BooksColumns::IsFeatured, &Book::isFeatured),
                      Col(BooksColumns::IsHot, &Book::isHot),
                      Col(BooksColumns::Language, &Book::language),
                      Col(BooksColumns::LatestChapterId, &Book::latestChapterId)};
  }
  static auto Relations() {
    // Each relation names the nested record first and the member holding its key second. Both keys
    // must stay in Columns(), otherwise they would still be 0 when the related rows are looked up.
    return std::tuple{fw::db::Rel(&Book::author, &Book::authorId),
                      fw::db::Rel(&Book::category, &Book::categoryId)};
  }
};

// A plain aggregate without constructors, so a positional initializer depends on the member order;
// adding a member in the middle shifts the values after it.
struct BookAddIn {
  Caller Requester;  // who calls: decides which books the operation may touch
  std::int64_t AuthorId = 0;
  std::int64_t CategoryId = 0;
  std::string Title;
  std::string CoverUrl;
  std::string Description;
  int Status = 0;
  std::string Tags;
  int IsRecommended = 0;
  int IsFeatured = 0;      // never filled
  std::string Language{};  // never filled
};

// Carries the same book data as BookAddIn plus `Id`, the book to change. `AuthorId` is the author
// to store on the book, not the identity of the caller, which is in `Requester`.
struct BookEditIn {
  Caller Requester;
  std::int64_t Id = 0;
  std::int64_t AuthorId = 0;
  std::int64_t CategoryId = 0;
  std::string Title;
  std::string CoverUrl;
  std::string Description;
  int Status = 0;
  std::string Tags;
  int IsRecommended = 0;
  int IsFeatured = 0;      // never filled
  std::string Language{};  // never filled
};

struct BookDelIn {
  Caller Requester;
  std::int64_t Id = 0;
};

// Zero means "no filter" for the numeric filters, so `IsRecommended` = 0 cannot be used to ask for
// only the books that are not recommended. There is no Caller here; a list limited to one author
// needs `AuthorId` set.
struct BookListIn {
  int Page = 0;
  int Size = 0;
  std::string Title;            // contains
  std::int64_t CategoryId = 0;  // 0: every category
  std::int64_t AuthorId = 0;    // 0: every author
  int Status = 0;               // 0: every status
  int IsRecommended = 0;        // 0: recommended or not
  // For example, "rating desc,id" fits the form: two columns, the second without a direction.
  std::string Sort;             // "column [asc|desc][,...]"; any other form: no order
};

// The featured flag has its own operation because `IsFeatured` in the add and edit records is
// never filled.
struct BookSetFeaturedIn {
  Caller Requester;
  std::int64_t Id = 0;
  int IsFeatured = 0;
};

struct BookSetRecommendedIn {
  Caller Requester;
  std::int64_t Id = 0;
  int IsRecommended = 0;
};

// The hot flag can be set only through this record among the inputs here; the add and edit records
// have no member for it.
struct BookSetHotIn {
  Caller Requester;
  std::int64_t Id = 0;
  int IsHot = 0;
};

// Reports the outcome alone: the id of a newly added book is not part of the answer.
struct BookCRUDOut {
  bool Success = false;
};

// The items hold their author and category by value, so the list stays usable without any other
// record being kept alive.
struct BookListOut {
  std::int64_t Total = 0;
  std::vector<Book> List;
};

}  // namespace model
