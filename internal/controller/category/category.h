/*
 * Connects category management to the Category service. Each of the four methods copies the
 * request into a service input, hands back an error unchanged or maps the result; none passes the
 * caller's id or role, so the service input says nothing about who asked.
 */
#pragma once

#include "api/category/category.h"
#include "internal/service/registry.h"

namespace controller::category {

class ControllerV1 final : public api::category::ICategoryV1 {
 public:
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::category::v1::AddRes> Add(const fw::Ctx& ctx,
                                            const api::category::v1::AddReq& req) const override;
  fw::Result<api::category::v1::DelRes> Del(const fw::Ctx& ctx,
                                            const api::category::v1::DelReq& req) const override;
  fw::Result<api::category::v1::EditRes> Edit(const fw::Ctx& ctx,
                                              const api::category::v1::EditReq& req) const override;
  fw::Result<api::category::v1::ListRes> List(const fw::Ctx& ctx,
                                              const api::category::v1::ListReq& req) const override;

 private:
  // Not owned, so the registry must outlive the controller.
  const service::Registry& services_;
};

}  // namespace controller::category
