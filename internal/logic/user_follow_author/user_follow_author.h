/*
 * Declares the service that creates, removes and lists follows of authors by readers; the object
 * holds only its page limits, and its methods are const, so they keep no state between calls.
 */
#pragma once

#include "internal/logic/listing/listing.h"
#include "internal/service/user_follow_author.h"

namespace logic {

class sUserFollowAuthor final : public service::IUserFollowAuthor {
 public:
  // Pages of lists hold at most the rows `limits` allow.
  explicit sUserFollowAuthor(listing::Limits limits = {}) : limits_(limits) {}

  fw::Result<model::UserFollowAuthorCRUDOut> Create(
      const fw::Ctx& ctx, const model::UserFollowAuthorAddIn& in) const override;
  fw::Result<model::UserFollowAuthorListOut> List(
      const fw::Ctx& ctx, const model::UserFollowAuthorListIn& in) const override;
  fw::Result<model::UserFollowAuthorCRUDOut> Unfollow(const fw::Ctx& ctx, std::int64_t user_id,
                                                      std::int64_t author_id) const override;

 private:
  // Passed to listing::Page by List alone; Create and Unfollow do not use it.
  listing::Limits limits_;
};

}  // namespace logic
