/*
 * Creates a book on behalf of the caller, whose role and id go along with the requested author id.
 */
#include "internal/controller/book/book.h"
#include "internal/controller/caller.h"

namespace controller::book {

// isFeatured and language are declared but never stored: they are dropped here.
fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  // Requester and AuthorId are separate on purpose: the first says who asks, the second whose book
  // it becomes, and the service needs both to decide whether the caller may do this.
  auto out = services_.Book().Create(ctx, {.Requester = CallerOf(ctx),
                                           .AuthorId = req.authorId,
                                           .CategoryId = req.categoryId,
                                           .Title = req.title,
                                           .CoverUrl = req.coverUrl,
                                           .Description = req.description,
                                           .Status = req.status,
                                           .Tags = req.tags,
                                           .IsRecommended = req.isRecommended});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::book
