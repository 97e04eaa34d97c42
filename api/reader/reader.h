/*
 * Abstract interface of the back-office reader routes: one method finds readers, the other three
 * take a reader's id from that list and return details, ledger or purchases.
 */
#pragma once

#include "api/reader/v1/reader.h"
#include "framework/core/context.h"

namespace api::reader {

class IReaderV1 {
 public:
  // Virtual, so that deleting an implementation through an IReaderV1 pointer runs its own
  // destructor.
  virtual ~IReaderV1() = default;
  virtual fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const = 0;
  virtual fw::Result<v1::DetailRes> Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const = 0;
  virtual fw::Result<v1::PointsRes> Points(const fw::Ctx& ctx, const v1::PointsReq& req) const = 0;
  virtual fw::Result<v1::PurchasesRes> Purchases(const fw::Ctx& ctx,
                                                 const v1::PurchasesReq& req) const = 0;
};

}  // namespace api::reader
