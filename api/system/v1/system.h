// System settings routes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "api/access.h"
#include "framework/http/router.h"

namespace api::system::v1 {

using fw::http::Field;
using fw::http::RouteMeta;

struct SystemSaveReq {
  // Arguments go by position: path, method, group, summary, access level, longer text. The texts
  // are all string literals, so swapping two of them still compiles.
  static constexpr RouteMeta kMeta{"/system/save",         "post",         "Backend/System",
                                   "(管理员)保存系统设置", access::kAdmin, "获取系统版本信息"};
  // No declared keys: the parameters bind to the fields by name, so clients send key and value.
  std::string Key;
  std::string Value;
  // Pairs each wire name with a member pointer, a rule and a description. Both rules are empty, so
  // nothing declared here rejects a missing key or value.
  static auto Fields() {
    return std::tuple{Field("key", &SystemSaveReq::Key, "", "设置名"),
                      Field("value", &SystemSaveReq::Value, "", "设置值")};
  }
};
// Answered with data null.
struct SystemSaveRes {
  static auto Fields() { return std::tuple{}; }
};

struct SystemVersionReq {
  static constexpr RouteMeta kMeta{"/system/version", "get",
                                   "APP/System",      "(访客、用户、管理员)获取版本信息",
                                   access::kGuest,    "获取系统版本信息"};
  static auto Fields() { return std::tuple{}; }
};
struct SystemVersionRes {
  // An empty optional keeps a platform without data distinct from one whose map has no entries;
  // android follows the same pattern.
  std::optional<std::map<std::string, std::string>> ios;
  std::optional<std::map<std::string, std::string>> android;
  static auto Fields() {
    return std::tuple{Field("ios", &SystemVersionRes::ios, "", "iOS 版本信息"),
                      Field("android", &SystemVersionRes::android, "", "Android 版本信息")};
  }
};

}  // namespace api::system::v1
