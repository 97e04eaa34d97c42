// The built-in policy: the role inheritance and the rules of the protected routes, merged into
// the stored policy at every start (see Setup). The order is the order of insertion into an empty
// store. The rules are written here by hand, one per protected route and method: the lowest role
// that may call it, its path (`*` for one path segment) and a description, mostly the summary
// (api/<domain>/v1), as the stored policy has always held them. tests/identity/policy_routes_test.cpp walks the route table against them:
// every protected route has a rule, except the two kept closed by name (POST
// /book/history/remove, POST /recommend/upload-cover).
#include "utility/policy/builtin_rules.h"

namespace policy {

const std::vector<GroupingRule>& BuiltinGroupingRules() {
  static const std::vector<GroupingRule> rules = {
      {"user", "guest"},
      {"author", "user"},
      {"admin", "author"},
  };
  return rules;
}

const std::vector<PolicyRule>& BuiltinPolicyRules() {
  static const std::vector<PolicyRule> rules = {
      {"guest", "/book/app/list", "GET", "App获取书籍列表"},
      {"guest", "/book/app/detail", "GET", "App获取书籍详情"},
      {"guest", "/chapter/app/list", "GET", "App获取章节列表"},
      {"guest", "/chapter/app/detail", "GET", "App获取章节详情"},
      {"guest", "/category", "GET", "获取分类列表"},
      {"guest", "/recommend/app/list", "GET", "App获取推荐列表"},
      {"guest", "/activity/sign", "GET", "用户签到任务列表"},
      {"guest", "/task/appList", "GET", "App端任务列表"},
      {"guest", "/system/version", "GET", "获取系统版本信息"},
      {"user", "/book/shelf/add", "POST", "加入书架"},
      {"user", "/book/shelf/remove", "POST", "移除书架"},
      {"user", "/book/app/rate", "POST", "App用户评分"},
      {"user", "/book/app/my-books", "GET", "获取我的书籍列表"},
      {"user", "/chapter/app/purchase", "POST", "App购买章节"},
      {"user", "/chapter/app/progress", "POST", "App上传阅读进度"},
      {"user", "/feedback", "POST", "新增反馈"},
      {"user", "/user/info", "GET", "获取用户信息"},
      {"user", "/user/delete", "POST", "删除用户"},
      {"user", "/user/logout", "POST", "用户登出"},
      {"user", "/author/follow", "POST", "关注作者"},
      {"user", "/author/unfollow", "POST", "取消关注作者"},
      {"user", "/author/detail", "GET", "获取作者详情"},
      {"user", "/activity/sign", "POST", "用户签到"},
      {"user", "/author/apply", "POST", "申请成为作者"},
      {"author", "/book", "GET", "获取图书列表"},
      {"author", "/book", "POST", "新增图书"},
      {"author", "/book", "PUT", "编辑图书"},
      {"author", "/book", "DELETE", "删除图书"},
      {"author", "/book/coverImage", "POST", "上传图书封面图"},
      {"author", "/chapter", "GET", "获取章节列表"},
      {"author", "/chapter", "POST", "创建章节"},
      {"author", "/chapter", "PUT", "更新章节"},
      {"author", "/chapter", "DELETE", "删除章节"},
      {"author", "/author/info", "GET", "获取作者基础信息"},
      {"admin", "/book/set-featured", "POST", "设置书籍精选状态"},
      {"admin", "/book/set-recommended", "POST", "设置书籍推荐状态"},
      {"admin", "/book/set-hot", "POST", "设置书籍最热状态"},
      {"admin", "/author", "GET", "获取作者列表"},
      {"admin", "/author", "POST", "创建作者"},
      {"admin", "/author", "PUT", "更新作者"},
      {"admin", "/author", "DELETE", "删除作者"},
      {"admin", "/feedback", "GET", "获取反馈列表"},
      {"admin", "/category", "POST", "创建分类"},
      {"admin", "/category", "PUT", "更新分类"},
      {"admin", "/category", "DELETE", "删除分类"},
      {"admin", "/admin/info", "GET", "获取管理员用户信息"},
      {"admin", "/admin/editPass", "POST", "管理员修改密码"},
      {"admin", "/author/review", "POST", "审核作者申请"},
      {"admin", "/task", "GET", "获取任务列表"},
      {"admin", "/task", "POST", "新增任务"},
      {"admin", "/task", "PUT", "编辑任务"},
      {"admin", "/task", "DELETE", "删除任务"},
      {"admin", "/system/save", "POST", "获取系统版本信息"},
      {"admin", "/recommend", "GET", "获取推荐列表"},
      {"admin", "/recommend", "POST", "新增推荐"},
      {"admin", "/recommend", "PUT", "编辑推荐"},
      {"admin", "/recommend", "DELETE", "删除推荐"},
      {"admin", "/recommend/set-status", "POST", "设置推荐状态"},
      {"admin", "/recommend/sort-order", "POST", "设置推荐排序"},
      // No route answers GET /recommend/info (a request for it is answered 404 before the
      // policy is asked); the rule stays part of the policy that deployments already store.
      {"admin", "/recommend/info", "GET", "获取推荐详情"},
      {"admin", "/activity", "GET", "获取签到奖励规则全信息"},
      {"admin", "/activity", "POST", "新增签到奖励规则全信息"},
      {"admin", "/activity/*", "PUT", "编辑签到奖励规则全信息"},
      {"admin", "/activity/*", "DELETE", "删除签到奖励规则全信息"},
      {"admin", "/activity/*/status", "PATCH", "设置签到奖励规则状态全信息"},
      {"admin", "/activity/items", "GET", "获取签到奖励明细列表"},
      {"admin", "/activity/item", "POST", "新增签到奖励明细"},
      {"admin", "/activity/item/*", "PUT", "编辑签到奖励明细"},
      {"admin", "/activity/item/*", "DELETE", "删除签到奖励明细"},
      {"admin", "/activity/item/*", "GET", "获取单个签到奖励明细"},
      {"admin", "/activity/item/*/status", "PATCH", "设置签到奖励明细状态"},
      // The back office's readers, feedback handling and figures.
      {"admin", "/reader", "GET", "获取读者列表"},
      {"admin", "/reader/detail", "GET", "获取读者详情"},
      {"admin", "/reader/points", "GET", "获取读者积分流水"},
      {"admin", "/reader/purchases", "GET", "获取读者购买记录"},
      {"admin", "/feedback/set-status", "POST", "设置反馈处理状态"},
      {"admin", "/dashboard", "GET", "获取运营数据"},
      {"author", "/dashboard/author", "GET", "获取作者数据"},
  };
  return rules;
}

}  // namespace policy
