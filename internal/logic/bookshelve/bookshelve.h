/*
 * Adds one book to, or deletes several from, the shelf of a signed-in, live reader; adding a book
 * already there is an error.
 */
#pragma once

#include "internal/service/bookshelve.h"

namespace logic {

class sBookshelve final : public service::IBookshelve {
 public:
  fw::Result<model::BookshelveCRUDOut> Add(const fw::Ctx& ctx,
                                           const model::BookshelveAddIn& in) const override;
  fw::Result<model::BookshelveCRUDOut> Delete(const fw::Ctx& ctx,
                                              const model::BookshelveDelIn& in) const override;
};

}  // namespace logic
