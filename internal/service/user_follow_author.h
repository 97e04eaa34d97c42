/*
 * Abstract contract for following, unfollowing and listing followed authors, with outcomes
 * reported through fw::Result. Create and List take input models, Unfollow takes bare ids.
 */
#pragma once

#include <cstdint>

#include "framework/core/context.h"
#include "internal/model/io/user_follow_author.h"

namespace service {

// Readers following authors, with the two counters that mirror the follow rows.
class IUserFollowAuthor {
 public:
  virtual ~IUserFollowAuthor() = default;
  virtual fw::Result<model::UserFollowAuthorCRUDOut> Create(
      const fw::Ctx& ctx, const model::UserFollowAuthorAddIn& in) const = 0;
  virtual fw::Result<model::UserFollowAuthorListOut> List(
      const fw::Ctx& ctx, const model::UserFollowAuthorListIn& in) const = 0;
  // Both ids have the same type, so swapped arguments still compile; the reader comes first, the
  // author second.
  virtual fw::Result<model::UserFollowAuthorCRUDOut> Unfollow(const fw::Ctx& ctx,
                                                              std::int64_t user_id,
                                                              std::int64_t author_id) const = 0;
};

}  // namespace service
