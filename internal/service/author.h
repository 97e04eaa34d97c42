/*
 * Sets the contract for author records, from a reader's application and its review to back-office
 * upkeep and the public page. Each operation takes the request context and one input struct and
 * answers an fw::Result. The implementation is registered once and then shared through
 * Registry::Author(), which is why the operations are const.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/author.h"

namespace service {

// Authors: back-office upkeep and review, the reader's application, the public page and the
// signed-in author's own facts.
class IAuthor {
 public:
  virtual ~IAuthor() = default;
  virtual fw::Result<model::AuthorApplyOut> Apply(const fw::Ctx& ctx,
                                                  const model::AuthorApplyIn& in) const = 0;
  virtual fw::Result<model::AuthorInfoOut> AuthorInfo(const fw::Ctx& ctx,
                                                      const model::AuthorInfoIn& in) const = 0;
  // Create, Delete and Update share AuthorCRUDOut, so a field added to it for one of them appears
  // in the answers of all three.
  virtual fw::Result<model::AuthorCRUDOut> Create(const fw::Ctx& ctx,
                                                  const model::AuthorAddIn& in) const = 0;
  virtual fw::Result<model::AuthorCRUDOut> Delete(const fw::Ctx& ctx,
                                                  const model::AuthorDelIn& in) const = 0;
  virtual fw::Result<model::AuthorDetailOut> Detail(const fw::Ctx& ctx,
                                                    const model::AuthorDetailIn& in) const = 0;
  virtual fw::Result<model::AuthorListOut> List(const fw::Ctx& ctx,
                                                const model::AuthorListIn& in) const = 0;
  virtual fw::Result<model::AuthorReviewOut> Review(const fw::Ctx& ctx,
                                                    const model::AuthorReviewIn& in) const = 0;
  virtual fw::Result<model::AuthorCRUDOut> Update(const fw::Ctx& ctx,
                                                  const model::AuthorEditIn& in) const = 0;
};

}  // namespace service
