/*
 * Defines the calls behind the author routes, from back-office upkeep to readers applying and
 * following. An application enters through Apply, which takes no user id, and Review settles it by
 * authorId, so the applicant must have an author id by then. Follow, Unfollow and AuthorInfo don't
 * name the caller either and depend on ctx for it. Failures come back inside fw::Result.
 */
#pragma once

#include "api/author/v1/author.h"
#include "api/author/v1/follow.h"
#include "framework/core/context.h"

namespace api::author {

class IAuthorV1 {
 public:
  virtual ~IAuthorV1() = default;
  virtual fw::Result<v1::AddRes> Add(const fw::Ctx& ctx, const v1::AddReq& req) const = 0;
  virtual fw::Result<v1::EditRes> Edit(const fw::Ctx& ctx, const v1::EditReq& req) const = 0;
  virtual fw::Result<v1::DelRes> Del(const fw::Ctx& ctx, const v1::DelReq& req) const = 0;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  virtual fw::Result<v1::ApplyRes> Apply(const fw::Ctx& ctx, const v1::ApplyReq& req) const = 0;
  virtual fw::Result<v1::ReviewRes> Review(const fw::Ctx& ctx, const v1::ReviewReq& req) const = 0;
  virtual fw::Result<v1::DetailRes> Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const = 0;
  virtual fw::Result<v1::AuthorInfoRes> AuthorInfo(const fw::Ctx& ctx,
                                                   const v1::AuthorInfoReq& req) const = 0;
  virtual fw::Result<v1::FollowRes> Follow(const fw::Ctx& ctx, const v1::FollowReq& req) const = 0;
  virtual fw::Result<v1::UnfollowRes> Unfollow(const fw::Ctx& ctx,
                                               const v1::UnfollowReq& req) const = 0;
};

}  // namespace api::author
