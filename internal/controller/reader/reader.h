/*
 * Maps the reader endpoints onto the reader service: a list, one reader's detail, and that
 * reader's points and purchases page by page. The handlers are const and share just the registry
 * reference.
 */
#pragma once

#include "api/reader/reader.h"
#include "internal/service/registry.h"

namespace controller::reader {

namespace v1 = api::reader::v1;

class ControllerV1 final : public api::reader::IReaderV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<v1::ListRes> List(const fw::Ctx& ctx, const v1::ListReq& req) const override;
  fw::Result<v1::DetailRes> Detail(const fw::Ctx& ctx, const v1::DetailReq& req) const override;
  fw::Result<v1::PointsRes> Points(const fw::Ctx& ctx, const v1::PointsReq& req) const override;
  fw::Result<v1::PurchasesRes> Purchases(const fw::Ctx& ctx,
                                         const v1::PurchasesReq& req) const override;

 private:
  // The registry is borrowed and must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::reader
