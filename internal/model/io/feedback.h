// Input and output records of the feedback service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/model/feedback.h"

namespace model {

struct FeedbackAddIn {
  std::int64_t UserId = 0;  // the caller, from the token
  std::string Content;
};

struct FeedbackListIn {
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::int64_t UserId = 0;  // 0: every sender
  std::int64_t Status = 0;  // 0: every status
};

// A feedback's handling state: 1 not handled, 2 being handled, 3 handled; any move among them.
struct FeedbackSetStatusIn {
  std::int64_t Id = 0;
  std::int64_t Status = 0;
};

struct FeedbackCRUDOut {
  bool Success = false;
};

struct FeedbackListOut {
  std::int64_t Total = 0;
  std::vector<Feedback> List;
};

}  // namespace model
