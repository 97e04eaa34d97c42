#pragma once

#include "internal/service/user_follow_author.h"

namespace logic {

class sUserFollowAuthor final : public service::IUserFollowAuthor {
 public:
  fw::Result<model::UserFollowAuthorCRUDOut> Create(
      const fw::Ctx& ctx, const model::UserFollowAuthorAddIn& in) const override;
  fw::Result<model::UserFollowAuthorListOut> List(
      const fw::Ctx& ctx, const model::UserFollowAuthorListIn& in) const override;
  fw::Result<model::UserFollowAuthorCRUDOut> Unfollow(const fw::Ctx& ctx, std::int64_t user_id,
                                                      std::int64_t author_id) const override;
};

}  // namespace logic
