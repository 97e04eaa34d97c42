/*
 * Declares the controller for sign-in rewards, a thin layer between the HTTP interface and the
 * services. Each method copies request fields into a service input, passes on the service's error
 * or shapes its output into the reply. Rule methods and the sign-in list use the reward rule
 * service, item methods the reward detail service, and signing in the sign-in log service. The
 * controller holds no state of its own beyond a reference to the service registry.
 */
#pragma once

#include "api/activity/activity.h"
#include "internal/service/registry.h"

namespace controller::activity {

class ControllerV1 final : public api::activity::IActivityV1 {
 public:
  // Only a reference is kept, so the registry must outlive the controller; a temporary must not be
  // passed.
  explicit ControllerV1(const service::Registry& services) : services_(services) {}

  fw::Result<api::activity::v1::RuleListRes> RuleList(
      const fw::Ctx& ctx, const api::activity::v1::RuleListReq& req) const override;
  fw::Result<api::activity::v1::RuleAddRes> RuleAdd(
      const fw::Ctx& ctx, const api::activity::v1::RuleAddReq& req) const override;
  fw::Result<api::activity::v1::RuleEditRes> RuleEdit(
      const fw::Ctx& ctx, const api::activity::v1::RuleEditReq& req) const override;
  fw::Result<api::activity::v1::RuleDelRes> RuleDel(
      const fw::Ctx& ctx, const api::activity::v1::RuleDelReq& req) const override;
  fw::Result<api::activity::v1::RuleSetStatusRes> RuleSetStatus(
      const fw::Ctx& ctx, const api::activity::v1::RuleSetStatusReq& req) const override;
  fw::Result<api::activity::v1::ItemListRes> ItemList(
      const fw::Ctx& ctx, const api::activity::v1::ItemListReq& req) const override;
  fw::Result<api::activity::v1::ItemAddRes> ItemAdd(
      const fw::Ctx& ctx, const api::activity::v1::ItemAddReq& req) const override;
  fw::Result<api::activity::v1::ItemEditRes> ItemEdit(
      const fw::Ctx& ctx, const api::activity::v1::ItemEditReq& req) const override;
  fw::Result<api::activity::v1::ItemDelRes> ItemDel(
      const fw::Ctx& ctx, const api::activity::v1::ItemDelReq& req) const override;
  fw::Result<api::activity::v1::ItemGetRes> ItemGet(
      const fw::Ctx& ctx, const api::activity::v1::ItemGetReq& req) const override;
  fw::Result<api::activity::v1::ItemSetStatusRes> ItemSetStatus(
      const fw::Ctx& ctx, const api::activity::v1::ItemSetStatusReq& req) const override;
  fw::Result<api::activity::v1::SignInListRes> SignInList(
      const fw::Ctx& ctx, const api::activity::v1::SignInListReq& req) const override;
  // The request names the rule and the reward, while the user comes from the context.
  fw::Result<api::activity::v1::SignInRes> SignIn(
      const fw::Ctx& ctx, const api::activity::v1::SignInReq& req) const override;

 private:
  const service::Registry& services_;
};

}  // namespace controller::activity
