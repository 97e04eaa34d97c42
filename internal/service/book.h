/*
 * Sets the contract for the book catalogue, serving the back office and the reader app from one
 * interface. Callers reach it through Registry::Book(), pass the request context with one input
 * struct, and get an fw::Result back. The operations are const, so an implementation cannot keep
 * per-request state in ordinary members.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/book.h"
#include "internal/model/io/book_app.h"

namespace service {

// Books of the catalogue: back-office administration and the queries of the reader app.
class IBook {
 public:
  virtual ~IBook() = default;
  virtual fw::Result<model::BookCRUDOut> Create(const fw::Ctx& ctx,
                                                const model::BookAddIn& in) const = 0;
  virtual fw::Result<model::BookCRUDOut> Delete(const fw::Ctx& ctx,
                                                const model::BookDelIn& in) const = 0;
  virtual fw::Result<model::BookListOut> List(const fw::Ctx& ctx,
                                              const model::BookListIn& in) const = 0;
  // The three flag setters take separate inputs but answer the same BookCRUDOut as Create, Delete
  // and Update, so a change to that type reaches six operations.
  virtual fw::Result<model::BookCRUDOut> SetFeatured(const fw::Ctx& ctx,
                                                     const model::BookSetFeaturedIn& in) const = 0;
  virtual fw::Result<model::BookCRUDOut> SetHot(const fw::Ctx& ctx,
                                                const model::BookSetHotIn& in) const = 0;
  virtual fw::Result<model::BookCRUDOut> SetRecommended(
      const fw::Ctx& ctx, const model::BookSetRecommendedIn& in) const = 0;
  virtual fw::Result<model::BookCRUDOut> Update(const fw::Ctx& ctx,
                                                const model::BookEditIn& in) const = 0;

  // The reader app's operations start here. AppList has input and output types apart from those of
  // List, which serves the back office.
  virtual fw::Result<model::BookAppListOut> AppList(const fw::Ctx& ctx,
                                                    const model::BookAppListIn& in) const = 0;
  virtual fw::Result<model::BookAppDetailOut> AppDetail(const fw::Ctx& ctx,
                                                        const model::BookAppDetailIn& in) const = 0;
  virtual fw::Result<model::BookAppRateOut> AppRate(const fw::Ctx& ctx,
                                                    const model::BookAppRateIn& in) const = 0;
  virtual fw::Result<model::MyBookListOut> MyList(const fw::Ctx& ctx,
                                                  const model::MyBookListIn& in) const = 0;
};

}  // namespace service
