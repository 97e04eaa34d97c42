#pragma once

#include <string>

#include "internal/logic/catalogue/catalogue.h"
#include "internal/logic/listing/listing.h"
#include "internal/service/author.h"
#include "utility/password/hash_pool.h"

namespace logic {

class sAuthor final : public service::IAuthor {
 public:
  // `default_password` is the password of an account that Create makes for a new author (an
  // empty one makes none: such a Create fails); it is hashed on `hashing`. Pages of the list
  // hold at most the rows `limits` allow.
  // Totals of the list come from `catalogue` (it must outlive the service), and every write
  // moves its generations.
  sAuthor(password::HashPool& hashing, std::string default_password, listing::Limits limits,
          const catalogue::Catalogue& catalogue)
      : hashing_(hashing),
        default_password_(std::move(default_password)),
        limits_(limits),
        catalogue_(catalogue) {}

  fw::Result<model::AuthorApplyOut> Apply(const fw::Ctx& ctx,
                                          const model::AuthorApplyIn& in) const override;
  fw::Result<model::AuthorInfoOut> AuthorInfo(const fw::Ctx& ctx,
                                              const model::AuthorInfoIn& in) const override;
  fw::Result<model::AuthorCRUDOut> Create(const fw::Ctx& ctx,
                                          const model::AuthorAddIn& in) const override;
  fw::Result<model::AuthorCRUDOut> Delete(const fw::Ctx& ctx,
                                          const model::AuthorDelIn& in) const override;
  fw::Result<model::AuthorDetailOut> Detail(const fw::Ctx& ctx,
                                            const model::AuthorDetailIn& in) const override;
  fw::Result<model::AuthorListOut> List(const fw::Ctx& ctx,
                                        const model::AuthorListIn& in) const override;
  fw::Result<model::AuthorReviewOut> Review(const fw::Ctx& ctx,
                                            const model::AuthorReviewIn& in) const override;
  fw::Result<model::AuthorCRUDOut> Update(const fw::Ctx& ctx,
                                          const model::AuthorEditIn& in) const override;

 private:
  password::HashPool& hashing_;
  std::string default_password_;
  listing::Limits limits_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
