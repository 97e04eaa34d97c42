/*
 * Turns an author-figures request into a single service call and the service's result into the API
 * response. The caller's identity travels beside the requested author id, so the service sees both
 * who asks and about whom.
 */
#include "internal/controller/caller.h"
#include "internal/controller/dashboard/dashboard.h"

namespace controller::dashboard {

fw::Result<v1::AuthorRes> ControllerV1::Author(const fw::Ctx& ctx, const v1::AuthorReq& req) const {
  // Whose figures the caller may read is decided from the token by the service.
  auto out = services_.Dashboard().AuthorFigures(ctx, {.Requester = CallerOf(ctx),
                                                       .AuthorId = req.authorId,
                                                       .Page = req.page,
                                                       .Size = req.size,
                                                       .Days = req.days});
  if (!out) return fw::Fail(out.error());
  // `out` is a local that is not read again, so its larger members are moved instead of copied.
  return v1::AuthorRes{.authorId = out->AuthorId,
                       .penName = std::move(out->PenName),
                       .followers = out->Followers,
                       .books = out->Books,
                       .purchases = out->Purchases,
                       .pointsEarned = out->PointsEarned,
                       .shelved = out->Shelved,
                       .daily = std::move(out->Daily),
                       .total = out->Total,
                       .list = std::move(out->List)};
}

}  // namespace controller::dashboard
