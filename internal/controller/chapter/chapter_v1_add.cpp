/*
 * Adds a chapter to a book, sending the caller's role and id so the service can decide whether
 * that book is theirs to extend.
 */
#include "internal/controller/caller.h"
#include "internal/controller/chapter/chapter.h"

namespace controller::chapter {

fw::Result<v1::AddRes> ControllerV1::Add(const fw::Ctx& ctx, const v1::AddReq& req) const {
  // WordCount is taken from the request, not computed from Content here; the lock flag and
  // required score are likewise forwarded without being compared.
  auto out = services_.Chapter().Create(ctx, {.Requester = CallerOf(ctx),
                                              .BookId = req.bookId,
                                              .Title = req.title,
                                              .Content = req.content,
                                              .WordCount = req.wordCount,
                                              .Sort = req.sort,
                                              .IsLocked = req.isLocked,
                                              .RequiredScore = req.requiredScore});
  if (!out) return fw::Fail(out.error());
  return v1::AddRes{.success = out->Success};
}

}  // namespace controller::chapter
