#pragma once

#include "internal/logic/listing/listing.h"
#include "internal/service/reader.h"

namespace logic {

// The back office's view of reader accounts (administrators only, by the policy): the list and
// search, one reader's profile with their counts, their points ledger and their purchases. It
// reads and never writes.
class sReader final : public service::IReader {
 public:
  explicit sReader(listing::Limits limits = {}) : limits_(limits) {}

  fw::Result<model::ReaderListOut> List(const fw::Ctx& ctx,
                                        const model::ReaderListIn& in) const override;
  fw::Result<model::ReaderDetailOut> Detail(const fw::Ctx& ctx,
                                            const model::ReaderDetailIn& in) const override;
  fw::Result<model::ReaderPointsOut> Points(const fw::Ctx& ctx,
                                            const model::ReaderPointsIn& in) const override;
  fw::Result<model::ReaderPurchasesOut> Purchases(
      const fw::Ctx& ctx, const model::ReaderPurchasesIn& in) const override;

 private:
  listing::Limits limits_;
};

}  // namespace logic
