// Input and output records of the reader's chapter operations: purchase with points and
// reading progress.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"

namespace model {

struct ChapterAppPurchaseIn {
  std::int64_t Id = 0;  // the chapter to buy
  std::int64_t UserId = 0;
};

struct ChapterAppPurchaseOut {
  bool Success = false;
};

// One chapter of a progress report: how far (percent) the reader got in it.
struct ChapterProgressItem {
  std::int64_t ChapterId = 0;
  std::int64_t Progress = 0;
  static auto Fields() {
    return std::tuple{
        fw::Field("chapterId", &ChapterProgressItem::ChapterId, "", "章节ID"),
        fw::Field("progress", &ChapterProgressItem::Progress, "", "阅读进度（百分比）")};
  }
};

struct ChapterAppBatchProgressIn {
  std::int64_t BookId = 0;
  std::vector<ChapterProgressItem> Chapters;  // in the order sent
  std::int64_t UserId = 0;
};

struct ChapterAppProgressIn {
  std::int64_t BookId = 0;
  std::int64_t ChapterId = 0;
  std::int64_t Progress = 0;
  std::int64_t UserId = 0;
};

struct ChapterAppProgressOut {
  bool Success = false;
};

}  // namespace model
