/*
 * Offers a narrow view of the book handlers to code that deals only with the shelf and the
 * history; its methods repeat those of IBookV1 with the same signatures, so the two declarations
 * have to change together.
 */
#pragma once

#include "api/book/v1/shelf.h"
#include "framework/core/context.h"

namespace api::book {

// The reader's bookshelf and reading-history routes.
class IBookShelfV1 {
 public:
  virtual ~IBookShelfV1() = default;
  virtual fw::Result<v1::HistoryRemoveRes> HistoryRemove(const fw::Ctx& ctx,
                                                         const v1::HistoryRemoveReq& req) const = 0;
  virtual fw::Result<v1::ShelfAddRes> ShelfAdd(const fw::Ctx& ctx,
                                               const v1::ShelfAddReq& req) const = 0;
  virtual fw::Result<v1::ShelfRemoveRes> ShelfRemove(const fw::Ctx& ctx,
                                                     const v1::ShelfRemoveReq& req) const = 0;
};

}  // namespace api::book
