/*
 * Looks up one reader by id through the reader service and reshapes the result into the flat API
 * response.
 */
#include "internal/controller/reader/reader.h"

namespace controller::reader {

fw::Result<v1::DetailRes> ControllerV1::Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const {
  auto out = services_.Reader().Detail(ctx, {.Id = req.id});
  // Leaves before any field of `out` is read, since a failed result holds no value.
  if (!out) return fw::Fail(out.error());
  // Designated initializers have to follow the declaration order of `DetailRes`, so a new field
  // goes in at its declared place.
  return v1::DetailRes{.id = out->Id,
                       .username = std::move(out->Username),
                       .email = std::move(out->Email),
                       .avatar = std::move(out->Avatar),
                       .points = out->Points,
                       .attentionCount = out->AttentionCount,
                       .createdAt = std::move(out->CreatedAt),
                       .updatedAt = std::move(out->UpdatedAt),
                       .isAuthor = out->IsAuthor,
                       .authorId = out->AuthorId,
                       .authorStatus = out->AuthorStatus,
                       .penName = std::move(out->PenName),
                       .purchasesCount = out->PurchasesCount,
                       .shelfCount = out->ShelfCount,
                       .pointsLogsCount = out->PointsLogsCount};
}

}  // namespace controller::reader
