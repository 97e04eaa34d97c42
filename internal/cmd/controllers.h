#pragma once

#include "internal/controller/admin/admin.h"
#include "internal/controller/auth/auth.h"
#include "internal/controller/author/author.h"
#include "internal/controller/book/book.h"
#include "internal/controller/category/category.h"
#include "internal/controller/system/system.h"
#include "internal/controller/user/user.h"

namespace cmd {

// One controller per domain; they hold only a reference to the service registry.
struct Controllers {
  explicit Controllers(const service::Registry& services)
      : auth(services),
        admin(services),
        category(services),
        user(services),
        system(services),
        author(services),
        book(services) {}
  controller::auth::ControllerV1 auth;
  controller::admin::ControllerV1 admin;
  controller::category::ControllerV1 category;
  controller::user::ControllerV1 user;
  controller::system::ControllerV1 system;
  controller::author::ControllerV1 author;
  controller::book::ControllerV1 book;
};

}  // namespace cmd
