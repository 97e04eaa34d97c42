/*
 * Sets the contract for catalogue categories, reached through Registry::Category(). The three
 * writes each take their own input struct and share CategoryCRUDOut, while List answers
 * CategoryListOut; each result comes wrapped in an fw::Result.
 */
#pragma once

#include "framework/core/context.h"
#include "internal/model/io/category.h"

namespace service {

// Categories of the catalogue: back-office upkeep and the public list.
class ICategory {
 public:
  virtual ~ICategory() = default;
  virtual fw::Result<model::CategoryCRUDOut> Create(const fw::Ctx& ctx,
                                                    const model::CategoryAddIn& in) const = 0;
  virtual fw::Result<model::CategoryCRUDOut> Update(const fw::Ctx& ctx,
                                                    const model::CategoryEditIn& in) const = 0;
  virtual fw::Result<model::CategoryCRUDOut> Delete(const fw::Ctx& ctx,
                                                    const model::CategoryDelIn& in) const = 0;
  // The only read here, so the back office and the public list both depend on its output type.
  virtual fw::Result<model::CategoryListOut> List(const fw::Ctx& ctx,
                                                  const model::CategoryListIn& in) const = 0;
};

}  // namespace service
