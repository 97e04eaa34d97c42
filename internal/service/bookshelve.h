#pragma once

#include "framework/core/context.h"
#include "internal/model/io/bookshelve.h"

namespace service {

// The reader's bookshelf: putting a book on it, taking books off.
class IBookshelve {
 public:
  virtual ~IBookshelve() = default;
  virtual fw::Result<model::BookshelveCRUDOut> Add(const fw::Ctx& ctx,
                                                   const model::BookshelveAddIn& in) const = 0;
  virtual fw::Result<model::BookshelveCRUDOut> Delete(const fw::Ctx& ctx,
                                                      const model::BookshelveDelIn& in) const = 0;
};

}  // namespace service
