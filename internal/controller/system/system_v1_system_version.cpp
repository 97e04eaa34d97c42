/*
 * Returns the iOS and Android values of the service's version output; the request parameter is
 * unnamed because nothing in it is read.
 */
#include "internal/controller/system/system.h"

namespace controller::system {

fw::Result<api::system::v1::SystemVersionRes> ControllerV1::SystemVersion(
    const fw::Ctx& ctx, const api::system::v1::SystemVersionReq&) const {
  auto out = services_.System().Version(ctx);
  if (!out) return fw::Fail(out.error());
  return api::system::v1::SystemVersionRes{.ios = std::move(out->Ios),
                                           .android = std::move(out->Android)};
}

}  // namespace controller::system
