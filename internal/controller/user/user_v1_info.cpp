/*
 * Returns the profile of the calling user, found by the id taken from the context; the request is
 * not read.
 */
#include "internal/controller/caller.h"
#include "internal/controller/user/user.h"

namespace controller::user {

fw::Result<api::user::v1::InfoRes> ControllerV1::Info(const fw::Ctx& ctx,
                                                      const api::user::v1::InfoReq&) const {
  auto out = services_.User().Info(ctx, {.UserId = ReaderId(ctx)});
  if (!out) return fw::Fail(out.error());
  // Text fields are moved out of the local result, which is not used again. The role is
  // value-initialized and takes nothing from the service's output, so the response carries its
  // empty default.
  return api::user::v1::InfoRes{.id = out->Id,
                                .username = std::move(out->Username),
                                .avatar = std::move(out->Avatar),
                                .email = std::move(out->Email),
                                .points = out->Points,
                                .backgroundUrl = std::move(out->BackgroundUrl),
                                .attentionCount = out->AttentionCount,
                                .role = {},
                                .isAuthor = out->IsAuthor,
                                .authorStatus = out->AuthorStatus};
}

}  // namespace controller::user
