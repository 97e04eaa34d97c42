/*
 * Connects the author routes to the services, covering both management of author records and what
 * a signed-in reader does with authors. Follow and Unfollow use the UserFollowAuthor service, the
 * other methods the Author service. Where the acting reader matters, the id comes from the token
 * through ReaderId; management calls take their ids from the request.
 */
#pragma once

#include "api/author/author.h"
#include "internal/service/registry.h"

namespace controller::author {

namespace v1 = api::author::v1;

class ControllerV1 final : public api::author::IAuthorV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const override;
  fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const override;
  fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const override;
  fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const override;
  fw::Result<v1::ApplyRes> Apply(const fw::Ctx& ctx, const v1::ApplyReq& req) const override;
  fw::Result<v1::ReviewRes> Review(const fw::Ctx& ctx, const v1::ReviewReq& req) const override;
  fw::Result<v1::DetailRes> Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const override;
  fw::Result<v1::AuthorInfoRes> AuthorInfo(const fw::Ctx& ctx,
                                           const v1::AuthorInfoReq& req) const override;
  fw::Result<v1::FollowRes> Follow(const fw::Ctx& ctx, const v1::FollowReq& req) const override;
  fw::Result<v1::UnfollowRes> Unfollow(const fw::Ctx& ctx,
                                       const v1::UnfollowReq& req) const override;

 private:
  // Not owned: the registry has to stay alive as long as this controller serves requests.
  const service::Registry& services_;
};

}  // namespace controller::author
