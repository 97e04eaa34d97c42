#pragma once

#include "framework/core/context.h"
#include "internal/model/io/reader.h"

namespace service {

// Readers as the back office sees them: the list and search, one reader with their points
// ledger and purchases.
class IReader {
 public:
  virtual ~IReader() = default;
  virtual fw::Result<model::ReaderListOut> List(const fw::Ctx& ctx,
                                                const model::ReaderListIn& in) const = 0;
  virtual fw::Result<model::ReaderDetailOut> Detail(const fw::Ctx& ctx,
                                                    const model::ReaderDetailIn& in) const = 0;
  virtual fw::Result<model::ReaderPointsOut> Points(const fw::Ctx& ctx,
                                                    const model::ReaderPointsIn& in) const = 0;
  virtual fw::Result<model::ReaderPurchasesOut> Purchases(
      const fw::Ctx& ctx, const model::ReaderPurchasesIn& in) const = 0;
};

}  // namespace service
