/*
 * Sets the contract between the activity routes and the code that serves them, with no behaviour
 * of its own. A handler takes the call context and one request struct, and hands back the matching
 * response struct inside fw::Result, so failure travels in the return value. Ids tie the groups
 * together: a detail names its rule by ruleId, and a sign-in names both a rule and a detail. The
 * methods are const, so an implementation can't change its plain members while serving a call.
 */
#pragma once

#include "api/activity/v1/activity.h"
#include "api/activity/v1/sign.h"
#include "framework/core/context.h"

namespace api::activity {

// The activity routes: the back office of sign-in reward rules and their details, and the
// readers' sign-in list and sign-in.
class IActivityV1 {
 public:
  // Virtual so that deleting an implementation through an IActivityV1 pointer runs the
  // implementation's own destructor.
  virtual ~IActivityV1() = default;
  virtual fw::Result<v1::RuleListRes> RuleList(const fw::Ctx& ctx,
                                               const v1::RuleListReq& req) const = 0;
  virtual fw::Result<v1::RuleAddRes> RuleAdd(const fw::Ctx& ctx,
                                             const v1::RuleAddReq& req) const = 0;
  virtual fw::Result<v1::RuleEditRes> RuleEdit(const fw::Ctx& ctx,
                                               const v1::RuleEditReq& req) const = 0;
  virtual fw::Result<v1::RuleDelRes> RuleDel(const fw::Ctx& ctx,
                                             const v1::RuleDelReq& req) const = 0;
  virtual fw::Result<v1::RuleSetStatusRes> RuleSetStatus(const fw::Ctx& ctx,
                                                         const v1::RuleSetStatusReq& req) const = 0;
  virtual fw::Result<v1::ItemListRes> ItemList(const fw::Ctx& ctx,
                                               const v1::ItemListReq& req) const = 0;
  virtual fw::Result<v1::ItemAddRes> ItemAdd(const fw::Ctx& ctx,
                                             const v1::ItemAddReq& req) const = 0;
  virtual fw::Result<v1::ItemEditRes> ItemEdit(const fw::Ctx& ctx,
                                               const v1::ItemEditReq& req) const = 0;
  virtual fw::Result<v1::ItemDelRes> ItemDel(const fw::Ctx& ctx,
                                             const v1::ItemDelReq& req) const = 0;
  virtual fw::Result<v1::ItemGetRes> ItemGet(const fw::Ctx& ctx,
                                             const v1::ItemGetReq& req) const = 0;
  virtual fw::Result<v1::ItemSetStatusRes> ItemSetStatus(const fw::Ctx& ctx,
                                                         const v1::ItemSetStatusReq& req) const = 0;
  // SignInListReq has no fields, so anything particular to the calling reader has to come from
  // ctx.
  virtual fw::Result<v1::SignInListRes> SignInList(const fw::Ctx& ctx,
                                                   const v1::SignInListReq& req) const = 0;
  virtual fw::Result<v1::SignInRes> SignIn(const fw::Ctx& ctx, const v1::SignInReq& req) const = 0;
};

}  // namespace api::activity
