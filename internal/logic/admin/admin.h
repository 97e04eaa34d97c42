#pragma once

#include "internal/service/admin.h"
#include "utility/jwt/jwt.h"

namespace logic {

class sAdmin final : public service::IAdmin {
 public:
  explicit sAdmin(const jwt::Tokens& tokens) : tokens_(tokens) {}

  fw::Result<model::AdminLoginOut> Login(const fw::Ctx& ctx,
                                         const model::AdminLoginIn& in) const override;
  fw::Result<model::AdminInfoOut> Info(const fw::Ctx& ctx,
                                       const model::AdminInfoIn& in) const override;
  fw::Result<model::AdminEditPassOut> EditPass(const fw::Ctx& ctx,
                                               const model::AdminEditPassIn& in) const override;

 private:
  const jwt::Tokens& tokens_;
};

}  // namespace logic
