/*
 * Gathers the controllers of the domains in one object, which DeclareRouteTable takes along with
 * the router. The constructor passes the same registry to each member, so the domains reach the
 * same services. BuiltinPolicyRules builds one over an empty registry merely to read the declared
 * routes, so construction has to work before any service is registered.
 */
#pragma once

#include "internal/controller/activity/activity.h"
#include "internal/controller/admin/admin.h"
#include "internal/controller/auth/auth.h"
#include "internal/controller/author/author.h"
#include "internal/controller/book/book.h"
#include "internal/controller/category/category.h"
#include "internal/controller/chapter/chapter.h"
#include "internal/controller/dashboard/dashboard.h"
#include "internal/controller/feedback/feedback.h"
#include "internal/controller/reader/reader.h"
#include "internal/controller/recommend/recommend.h"
#include "internal/controller/system/system.h"
#include "internal/controller/task/task.h"
#include "internal/controller/user/user.h"

namespace cmd {

// One controller per domain; they hold only a reference to the service registry.
struct Controllers {
  // `services` must outlive this object, since the controllers keep a reference to it. The
  // initialisers follow the order of the members below, which is the order C++ constructs them in.
  explicit Controllers(const service::Registry& services)
      : auth(services),
        admin(services),
        author(services),
        book(services),
        category(services),
        chapter(services),
        feedback(services),
        user(services),
        recommend(services),
        activity(services),
        task(services),
        system(services),
        reader(services),
        dashboard(services) {}
  controller::auth::ControllerV1 auth;
  controller::admin::ControllerV1 admin;
  controller::author::ControllerV1 author;
  controller::book::ControllerV1 book;
  controller::category::ControllerV1 category;
  controller::chapter::ControllerV1 chapter;
  controller::feedback::ControllerV1 feedback;
  controller::user::ControllerV1 user;
  controller::recommend::ControllerV1 recommend;
  controller::activity::ControllerV1 activity;
  controller::task::ControllerV1 task;
  controller::system::ControllerV1 system;
  controller::reader::ControllerV1 reader;
  controller::dashboard::ControllerV1 dashboard;
};

}  // namespace cmd
