// Input and output records of the follow service (readers following authors).
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "framework/core/fields.h"

namespace model {

struct UserFollowAuthorAddIn {
  std::int64_t UserId = 0;
  std::int64_t AuthorId = 0;
};

struct UserFollowAuthorListIn {
  int Page = 0;
  int Size = 0;
  std::int64_t UserId = 0;    // 0: every reader
  std::int64_t AuthorId = 0;  // 0: every author
};

// One follow row; `FollowedAt` in seconds since the epoch (0 when the row has none).
struct UserFollowAuthor {
  std::int64_t Id = 0;
  std::int64_t UserId = 0;
  std::int64_t AuthorId = 0;
  std::int64_t FollowedAt = 0;
  static auto Fields() {
    return std::tuple{fw::Field("id", &UserFollowAuthor::Id, "", ""),
                      fw::Field("userId", &UserFollowAuthor::UserId, "", ""),
                      fw::Field("authorId", &UserFollowAuthor::AuthorId, "", ""),
                      fw::Field("followedAt", &UserFollowAuthor::FollowedAt, "", "")};
  }
};

struct UserFollowAuthorListOut {
  std::int64_t Total = 0;
  std::vector<UserFollowAuthor> List;
};

struct UserFollowAuthorCRUDOut {
  bool Success = false;
};

}  // namespace model
