// Input and output records of the chapter service (back office and reader app), and the two
// chapter list rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/io/caller.h"
#include "internal/model/table/chapters.h"

namespace model {

namespace detail {

// The columns of a whole chapter but its times: the back-office row and the reader's text.
template <class C>
auto ChapterColumns() {
  using fw::db::Col;
  return std::tuple{Col(ChaptersColumns::Id, &C::Id),
                    Col(ChaptersColumns::BookId, &C::BookId),
                    Col(ChaptersColumns::Title, &C::Title),
                    Col(ChaptersColumns::Content, &C::Content),
                    Col(ChaptersColumns::WordCount, &C::WordCount),
                    Col(ChaptersColumns::Sort, &C::Sort),
                    Col(ChaptersColumns::IsLocked, &C::IsLocked),
                    Col(ChaptersColumns::RequiredScore, &C::RequiredScore)};
}

}  // namespace detail

// A back-office list row: the whole chapter, its text included.
struct Chapter {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::string Title;
  std::string Content;
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;

  static auto Fields() {
    using fw::Field;
    using C = Chapter;
    return std::tuple{Field("id", &C::Id, "", "章节ID"),
                      Field("bookId", &C::BookId, "", "书籍ID"),
                      Field("title", &C::Title, "", "章节标题"),
                      Field("content", &C::Content, "", "章节内容"),
                      Field("wordCount", &C::WordCount, "", "字数"),
                      Field("sort", &C::Sort, "", "排序"),
                      Field("isLocked", &C::IsLocked, "", "是否锁定：0 免费，1 需积分解锁"),
                      Field("requiredScore", &C::RequiredScore, "", "解锁所需积分")};
  }
  static auto Columns() { return detail::ChapterColumns<Chapter>(); }
};

// A reader list row: no text and no book id, with the caller's read and bought state.
struct ChapterAppItem {
  std::int64_t Id = 0;
  std::string Title;
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
  std::optional<std::string> UpdatedAt{};
  std::int64_t ReadProgress = 0;        // 100 when the reader has a read record of it, else 0
  std::optional<std::string> ReadAt{};  // that record's read_at
  bool IsPurchased = false;             // free for a signed-in reader, or bought

  static auto Fields() {
    using fw::Field;
    using C = ChapterAppItem;
    return std::tuple{Field("id", &C::Id, "", "章节ID"),
                      Field("title", &C::Title, "", "章节标题"),
                      Field("wordCount", &C::WordCount, "", "字数"),
                      Field("sort", &C::Sort, "", "排序"),
                      Field("isLocked", &C::IsLocked, "", "是否锁定：0 免费，1 需积分解锁"),
                      Field("requiredScore", &C::RequiredScore, "", "解锁所需积分"),
                      Field("updatedAt", &C::UpdatedAt, "", "更新时间"),
                      Field("readProgress", &C::ReadProgress, "", "阅读进度（百分比）"),
                      Field("readAt", &C::ReadAt, "", "阅读时间"),
                      Field("isPurchased", &C::IsPurchased, "", "是否已购买")};
  }
  // Only the chapter's own columns; the reader's state is filled by the service.
  static auto Columns() {
    using fw::db::Col;
    using C = ChapterAppItem;
    return std::tuple{Col(ChaptersColumns::Id, &C::Id),
                      Col(ChaptersColumns::Title, &C::Title),
                      Col(ChaptersColumns::WordCount, &C::WordCount),
                      Col(ChaptersColumns::Sort, &C::Sort),
                      Col(ChaptersColumns::IsLocked, &C::IsLocked),
                      Col(ChaptersColumns::RequiredScore, &C::RequiredScore),
                      Col(ChaptersColumns::UpdatedAt, &C::UpdatedAt)};
  }
};

struct ChapterListIn {
  Caller Requester;  // who calls: an author lists the chapters of their own books only
  int Page = 0;
  int Size = 0;
  std::int64_t BookId = 0;    // 0: every book
  std::string Title;          // contains ("%" and "_" act as wildcards)
  std::int64_t IsLocked = 0;  // 0: free and locked alike
};

struct ChapterAddIn {
  Caller Requester;
  std::int64_t BookId = 0;
  std::string Title;
  std::string Content;
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
};

struct ChapterEditIn {
  Caller Requester;
  std::int64_t Id = 0;
  std::int64_t BookId = 0;  // may move the chapter to another book
  std::string Title;
  std::string Content;
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
};

struct ChapterDelIn {
  Caller Requester;
  std::int64_t Id = 0;
};

struct ChapterAppListIn {
  std::int64_t BookId = 0;
  bool IsDesc = false;  // sort descending; otherwise no order
  int Page = 0;
  int Size = 0;
  std::int64_t UserId = 0;  // the signed-in reader, 0 for a guest
};

struct ChapterAppDetailIn {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;  // the signed-in reader, 0 for a guest
};

struct ChapterListOut {
  std::int64_t Total = 0;
  std::vector<Chapter> List;
};

struct ChapterAppListOut {
  std::vector<ChapterAppItem> List;
  std::int64_t Total = 0;
};

struct ChapterAppDetailOut {
  std::int64_t Id = 0;
  std::int64_t BookId = 0;
  std::string Title;
  std::string Content;
  std::int64_t WordCount = 0;
  std::int64_t Sort = 0;
  std::int64_t IsLocked = 0;
  std::int64_t RequiredScore = 0;
  std::optional<std::string> UpdatedAt{};

  // The back-office row's columns and the time of the last change.
  static auto Columns() {
    return std::tuple_cat(
        detail::ChapterColumns<ChapterAppDetailOut>(),
        std::tuple{fw::db::Col(ChaptersColumns::UpdatedAt, &ChapterAppDetailOut::UpdatedAt)});
  }
};

struct ChapterCRUDOut {
  bool Success = false;
};

}  // namespace model
