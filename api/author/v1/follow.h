// Reader routes of following authors.
#pragma once

#include <cstdint>
#include <tuple>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::author::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct FollowReq {
  static constexpr RouteMeta kMeta{"/author/follow", "post", "APP/Author", "关注作者",
                                   access::kUser};
  std::int64_t authorId = 0;
  static auto Fields() {
    return std::tuple{Field("authorId", &FollowReq::authorId, "required", "作者ID")};
  }
};
struct FollowRes {
  bool success = false;
  static auto Fields() { return std::tuple{Field("success", &FollowRes::success, "", "是否成功")}; }
};

struct UnfollowReq {
  static constexpr RouteMeta kMeta{"/author/unfollow", "post", "APP/Author", "取消关注作者",
                                   access::kUser};
  std::int64_t authorId = 0;
  static auto Fields() {
    return std::tuple{Field("authorId", &UnfollowReq::authorId, "required", "作者ID")};
  }
};
struct UnfollowRes {
  bool success = false;
  static auto Fields() {
    return std::tuple{Field("success", &UnfollowRes::success, "", "是否成功")};
  }
};

}  // namespace api::author::v1
