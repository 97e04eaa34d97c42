// Input and output records of the back office's reader service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/model/reader.h"

namespace model {

struct ReaderListIn {
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  // Digits: that id, or an e-mail or user name starting with them; otherwise an e-mail or user
  // name starting with the text. Empty: every reader.
  std::string Keyword;
  std::string Sort;  // "column[ asc|desc]" of id, username, email, points, created_at
};

struct ReaderListOut {
  std::int64_t Total = 0;
  std::vector<ReaderItem> List;
};

struct ReaderDetailIn {
  std::int64_t Id = 0;
};

struct ReaderDetailOut {
  std::int64_t Id = 0;
  std::string Username;
  std::string Email;
  std::string Avatar;
  std::uint64_t Points = 0;
  std::int64_t AttentionCount = 0;
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  bool IsAuthor = false;
  std::int64_t AuthorId = 0;
  std::int64_t AuthorStatus = 0;
  std::string PenName;
  std::int64_t PurchasesCount = 0;
  std::int64_t ShelfCount = 0;
  std::int64_t PointsLogsCount = 0;
};

struct ReaderPointsIn {
  std::int64_t UserId = 0;
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::int64_t ChangeType = 0;  // 0: both
};

struct ReaderPointsOut {
  std::int64_t Total = 0;
  std::vector<PointsLogItem> List;
};

struct ReaderPurchasesIn {
  std::int64_t UserId = 0;
  std::int64_t Page = 0;
  std::int64_t Size = 0;
};

struct ReaderPurchasesOut {
  std::int64_t Total = 0;
  std::vector<PurchaseItem> List;
};

}  // namespace model
