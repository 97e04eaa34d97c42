/*
 * Implements the book service. The object holds only the page limits and a reference to the
 * catalogue, so requests share no other state through it. Reader lists come through the catalogue
 * first, then the caller's own scores and shelf are added per request. A rating and the book's new
 * average are written in one transaction, which also tells the catalogue that books changed.
 */
#pragma once

#include "internal/logic/catalogue/catalogue.h"
#include "internal/logic/listing/listing.h"
#include "internal/service/book.h"

namespace logic {

class sBook final : public service::IBook {
 public:
  // Pages of lists hold at most the rows `limits` allow. Totals and first pages come from
  // `catalogue` (it must outlive the service), and every write moves its generations.
  sBook(listing::Limits limits, const catalogue::Catalogue& catalogue)
      : limits_(limits), catalogue_(catalogue) {}

  fw::Result<model::BookCRUDOut> Create(const fw::Ctx& ctx,
                                        const model::BookAddIn& in) const override;
  fw::Result<model::BookCRUDOut> Delete(const fw::Ctx& ctx,
                                        const model::BookDelIn& in) const override;
  fw::Result<model::BookListOut> List(const fw::Ctx& ctx,
                                      const model::BookListIn& in) const override;
  fw::Result<model::BookCRUDOut> SetFeatured(const fw::Ctx& ctx,
                                             const model::BookSetFeaturedIn& in) const override;
  fw::Result<model::BookCRUDOut> SetHot(const fw::Ctx& ctx,
                                        const model::BookSetHotIn& in) const override;
  fw::Result<model::BookCRUDOut> SetRecommended(
      const fw::Ctx& ctx, const model::BookSetRecommendedIn& in) const override;
  fw::Result<model::BookCRUDOut> Update(const fw::Ctx& ctx,
                                        const model::BookEditIn& in) const override;

  // Reader app (book_app.cpp).
  fw::Result<model::BookAppListOut> AppList(const fw::Ctx& ctx,
                                            const model::BookAppListIn& in) const override;
  // A failed look-up of shelf, rating or history does not fail the call; a UserId of 0 or less
  // skips all three.
  fw::Result<model::BookAppDetailOut> AppDetail(const fw::Ctx& ctx,
                                                const model::BookAppDetailIn& in) const override;
  // Rating again replaces the reader's earlier score: with scores 4 and 8, changing 4 to 10 moves
  // the stored average from 6 to 9.
  fw::Result<model::BookAppRateOut> AppRate(const fw::Ctx& ctx,
                                            const model::BookAppRateIn& in) const override;
  // Total counts shelf or history rows, so List can be shorter than its page when a book repeats
  // or is no longer live.
  fw::Result<model::MyBookListOut> MyList(const fw::Ctx& ctx,
                                          const model::MyBookListIn& in) const override;

 private:
  listing::Limits limits_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
