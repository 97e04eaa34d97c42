#pragma once

#include "internal/controller/activity/activity.h"
#include "internal/controller/admin/admin.h"
#include "internal/controller/auth/auth.h"
#include "internal/controller/book/cover_image.h"
#include "internal/controller/category/category.h"
#include "internal/controller/feedback/feedback.h"
#include "internal/controller/recommend/recommend.h"
#include "internal/controller/system/system.h"
#include "internal/controller/task/task.h"
#include "internal/controller/user/user.h"

namespace cmd {

// One controller per domain; they hold only a reference to the service registry.
struct Controllers {
  explicit Controllers(const service::Registry& services)
      : auth(services),
        admin(services),
        book_cover(services),
        category(services),
        user(services),
        recommend(services),
        system(services),
        feedback(services),
        activity(services),
        task(services) {}
  controller::auth::ControllerV1 auth;
  controller::admin::ControllerV1 admin;
  controller::book::CoverImageV1 book_cover;
  controller::category::ControllerV1 category;
  controller::user::ControllerV1 user;
  controller::recommend::ControllerV1 recommend;
  controller::system::ControllerV1 system;
  controller::feedback::ControllerV1 feedback;
  controller::activity::ControllerV1 activity;
  controller::task::ControllerV1 task;
};

}  // namespace cmd
