// The permission model file, path patterns, inheritance and the built-in policy's decisions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

#include "internal/cmd/builtin_rules.h"
#include "utility/policy/builtin_rules.h"
#include "utility/policy/enforcer.h"
#include "utility/policy/model.h"
#include "utility/policy/setup.h"

namespace {

// Tests the policy code without a database, from the bottom up: the model parser, the path
// matcher, the built-in rule list, the decisions of an enforcer made from it, the line-based
// builder and finally policy::Setup. The shipped config/permission.conf is the model for
// everything past the parser and matcher tests that needs one, so a mistake in that file makes
// several tests fail together. Setup gets its stored rows as a plain vector and a lambda in place
// of the table, which lets a test refuse a single insert.
std::string ShippedModelPath() {
  return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "config" /
          "permission.conf")
      .string();
}

// EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
// failed load is recorded and an empty model returned, so the caller's own checks may fail as
// well.
policy::Model ShippedModel() {
  auto model = policy::LoadModel(ShippedModelPath());
  EXPECT_TRUE(model.has_value()) << model.error().What();
  return model.value_or(policy::Model{});
}

// Builds a new enforcer on each call from the model, the inheritance links and the built-in rules.
// It holds what a start on an empty table would put in force, with no operator rows.
std::shared_ptr<const policy::Enforcer> BuiltinEnforcer() {
  policy::EnforcerBuilder builder(ShippedModel());
  for (const auto& g : policy::BuiltinGroupingRules()) builder.AddGrouping(g);
  for (const auto& p : cmd::BuiltinPolicyRules()) builder.AddPolicy(p);
  return builder.Build();
}

TEST(PolicyModelTest, ShippedModelIsAccepted) {
  auto model = policy::LoadModel(ShippedModelPath());
  ASSERT_TRUE(model.has_value()) << model.error().What();
  // The order matters as well as the names: the vector must list role, path and method in this
  // sequence.
  EXPECT_EQ(model->request, (std::vector<std::string>{"role", "path", "method"}));
  // Four policy fields are role, path, method and description; the two grouping fields are the
  // inheriting role and the one it inherits from.
  EXPECT_EQ(model->policy.size(), 4u);
  EXPECT_EQ(model->grouping.size(), 2u);
}

TEST(PolicyModelTest, ModelsStatingSomethingElseAreRefused) {
  // One valid text per section, so that each case below can join them with a single part replaced,
  // repeated or left out. The full set is accepted first, which shows that a refusal is due to
  // that one change.
  const std::string r = "[request_definition]\nr = role, path, method\n";
  const std::string p = "[policy_definition]\np = role, path, method, description\n";
  const std::string g = "[role_definition]\ng = _, _\n";
  const std::string e = "[policy_effect]\ne = some(where (p.eft == allow))\n";
  const std::string m =
      "[matchers]\nm = g(r.role, p.role) && pathMatch(r.path, p.path) && r.method == p.method\n";
  // The same model written differently is still that model.
  ASSERT_TRUE(policy::ParseModel("# comment\n\n" + m + e + g + p + r).has_value());
  // Here only the spacing differs: around the equals signs, around the commas, and none at all
  // inside the matcher. The text before it varied the order of the sections and added a comment
  // and a blank line.
  ASSERT_TRUE(policy::ParseModel("[request_definition]\n  r=role,path ,  method\n" + p + g + e +
                                 "[matchers]\nm=g(r.role,p.role)&&pathMatch(r.path,p.path)&&"
                                 "r.method==p.method\n")
                  .has_value());

  struct Case {
    const char* name;
    std::string text;
    const char* names;  // what the error must mention
  };
  // The position of an added line decides its section. The second assignment follows r directly
  // and so falls under request_definition, while the line without an equals sign comes after m and
  // falls under matchers. Each case names the text the error has to contain, so a refusal for some
  // other reason still fails the test.
  const Case cases[] = {
      {"empty file", "", "request_definition"},
      {"request of two fields", "[request_definition]\nr = role, path\n" + p + g + e + m,
       "request_definition"},
      {"policy of three fields", r + "[policy_definition]\np = role, path, method\n" + g + e + m,
       "policy_definition"},
      {"policy of five fields",
       r + "[policy_definition]\np = role, path, method, description, extra\n" + g + e + m,
       "policy_definition"},
      {"three-field roles", r + p + "[role_definition]\ng = _, _, _\n" + e + m, "role_definition"},
      {"deny effect", r + p + g + "[policy_effect]\ne = !some(where (p.eft == deny))\n" + m,
       "policy_effect"},
      {"other matcher", r + p + g + e + "[matchers]\nm = r.role == p.role && r.path == p.path\n",
       "matchers"},
      {"missing matchers", r + p + g + e, "matchers"},
      {"section twice", r + r + p + g + e + m, "request_definition"},
      {"unknown section", r + p + g + e + m + "[extra]\nx = 1\n", "extra"},
      {"wrong key", "[request_definition]\nq = role, path, method\n" + p + g + e + m,
       "request_definition"},
      {"two assignments", r + "r2 = role\n" + p + g + e + m, "request_definition"},
      {"line without =", r + p + g + e + m + "allow everything\n", "expected `name = value`"},
      {"assignment before any section", "x = 1\n" + r + p + g + e + m, "outside a section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto model = policy::ParseModel(c.text);
    // Stops at the first case that is wrongly accepted, since the next line reads an error that
    // would not exist.
    ASSERT_FALSE(model.has_value());
    EXPECT_NE(model.error().What().find(c.names), std::string::npos) << model.error().What();
  }
  auto missing = policy::LoadModel("/nonexistent/permission.conf");
  ASSERT_FALSE(missing.has_value());
  // The message has to carry the path, so that whoever starts the server can see which file was
  // looked for.
  EXPECT_NE(missing.error().What().find("/nonexistent/permission.conf"), std::string::npos);
}

TEST(PolicyPathTest, StarMatchesExactlyOneSegment) {
  struct Case {
    const char* path;
    const char* pattern;
    bool match;
  };
  const Case cases[] = {
      {"/category", "/category", true},
      {"/category/", "/category", false},
      {"/categoryx", "/category", false},
      {"/activity/12/status", "/activity/*/status", true},
      {"/activity/abc/status", "/activity/*/status", true},
      {"/activity//status", "/activity/*/status", false},
      {"/activity/1/2/status", "/activity/*/status", false},
      {"/activity/12", "/activity/*", true},
      {"/activity", "/activity/*", false},
      {"/activity/", "/activity/*", false},
      {"/activity/items", "/activity/item/*", false},
      {"/activity/item/5", "/activity/item/*", true},
      {"/activity/item/5/status", "/activity/item/*", false},
      {"/activity/item5", "/activity/item*", false},  // no partial-segment wildcard
      {"/activity/item*", "/activity/item*", true},   // such a segment is literal
      {"/anything", "*", false},
  };
  for (const auto& c : cases) {
    // EXPECT lets the loop go on, so one run reports every pair that is decided wrongly.
    EXPECT_EQ(policy::PathMatch(c.path, c.pattern), c.match) << c.path << " vs " << c.pattern;
  }
}

// The rules deployments have stored since the first start of each: the built-in rules, now
// derived from the route declarations, must stay exactly these (a changed role, path or
// description would be stored again beside the old row at the next start).
TEST(PolicyBuiltinTest, DerivedRulesAreTheStoredPolicy) {
  // A set ordered by the whole rule, so the sequence of the entries here does not matter but a
  // single changed character in a description does. A new protected route with a rule needs its
  // entry here, and the totals of 81 in this file and in policy_store_test.cpp go up with it.
  const std::set<policy::PolicyRule> stored = {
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
      {"admin", "/reader", "GET", "获取读者列表"},
      {"admin", "/reader/detail", "GET", "获取读者详情"},
      {"admin", "/reader/points", "GET", "获取读者积分流水"},
      {"admin", "/reader/purchases", "GET", "获取读者购买记录"},
      {"admin", "/feedback/set-status", "POST", "设置反馈处理状态"},
      {"admin", "/dashboard", "GET", "获取运营数据"},
      {"author", "/dashboard/author", "GET", "获取作者数据"},
  };
  const auto& derived = cmd::BuiltinPolicyRules();
  // Compared apart from the contents, because turning the derived rules into a set would hide a
  // rule that is listed twice.
  EXPECT_EQ(derived.size(), stored.size()) << "each rule once";
  EXPECT_EQ(std::set<policy::PolicyRule>(derived.begin(), derived.end()), stored);
  // Three links are enough to join the four roles guest, user, author and admin. Together with the
  // 78 policy rules they make the 81 rows of a first start.
  EXPECT_EQ(policy::BuiltinGroupingRules().size(), 3u);
  // /system/save deliberately shares the description of /system/version.
  const auto described = [&](std::string_view path) {
    // Takes the first rule with this path, whatever its role or method, which is enough because
    // each of the two paths asked for has a single rule.
    for (const auto& rule : derived) {
      if (rule.path == path) return rule.description;
    }
    // An explicit std::string, since both returns of the lambda must have the same type. Two
    // missing paths would compare equal here, but the set comparison above already fails in that
    // case.
    return std::string();
  };
  EXPECT_EQ(described("/system/save"), described("/system/version"));
}

TEST(PolicyBuiltinTest, Decisions) {
  const auto enforcer = BuiltinEnforcer();
  struct Case {
    const char* role;
    const char* path;
    const char* method;
    bool allowed;
  };
  const Case cases[] = {
      // Guests: what is open to anyone, and nothing else.
      {"guest", "/activity/sign", "GET", true},
      {"guest", "/activity/sign", "POST", false},
      {"guest", "/book/app/list", "GET", true},
      {"guest", "/book/app/list", "POST", false},
      {"guest", "/user/info", "GET", false},
      {"guest", "/category", "GET", true},
      {"guest", "/category", "POST", false},
      // Inheritance, transitively upwards only.
      {"user", "/book/app/list", "GET", true},
      {"user", "/author/info", "GET", false},
      {"author", "/author/info", "GET", true},
      {"author", "/user/info", "GET", true},
      {"author", "/book/app/detail", "GET", true},
      {"admin", "/user/info", "GET", true},
      {"admin", "/system/version", "GET", true},
      {"author", "/task", "GET", false},
      // `*` segments.
      {"admin", "/activity/12/status", "PATCH", true},
      {"author", "/activity/12/status", "PATCH", false},
      {"admin", "/activity/12", "PUT", true},
      {"admin", "/activity/items", "GET", true},
      {"admin", "/activity/item/3", "GET", true},
      {"admin", "/activity/item", "GET", false},
      {"admin", "/activity/item/3/status", "PATCH", true},
      // The two routes that no rule names.
      {"admin", "/book/history/remove", "POST", false},
      {"user", "/book/history/remove", "POST", false},
      {"admin", "/recommend/upload-cover", "POST", false},
      // Methods compare exactly; unknown roles hold nothing.
      {"guest", "/activity/sign", "get", false},
      {"nobody", "/book/app/list", "GET", false},
      {"Admin", "/task", "GET", false},
  };
  for (const auto& c : cases) {
    // The role given here is the caller's, not the one in the rule: admin may GET "/user/info"
    // through a rule that belongs to user, reached over the inheritance links.
    EXPECT_EQ(enforcer->HasPermission(c.role, c.path, c.method), c.allowed)
        << c.role << " " << c.method << " " << c.path;
  }
  // A request without a role cannot be evaluated: an error, answered as a refusal.
  EXPECT_FALSE(enforcer->Enforce("", "/book/app/list", "GET").has_value());
  // HasPermission answers with a plain bool, so the error that Enforce reports for an empty role
  // comes out as false. "/book/app/list" is open to guests, which shows that an empty role is not
  // treated as one.
  EXPECT_FALSE(enforcer->HasPermission("", "/book/app/list", "GET"));
}

TEST(PolicyBuilderTest, StoredLinesAndInheritanceChains) {
  policy::EnforcerBuilder builder(ShippedModel());
  // Spaces after the commas are optional, and comment lines and blank lines are accepted without
  // adding a rule. The three grouping lines form a ring: writer inherits reader, chief inherits
  // writer, and reader inherits chief.
  const char* lines[] = {
      "p, reader, /a, GET, read a",
      "p,writer,/b/*,PUT,write b",
      "# p, nobody, /hidden, GET, commented out",
      "",
      "g, writer, reader",
      "g, chief, writer",
      "g, reader, chief",            // a cycle ends where it started
      "p, reader, /a, GET, read a",  // a duplicate changes nothing
  };
  // Stops at the first refused line, because the checks below need the complete set.
  for (const char* line : lines) ASSERT_TRUE(builder.AddLine(line).has_value()) << line;
  EXPECT_TRUE(builder.HasPolicy({"writer", "/b/*", "PUT", "write b"}));
  // Same role, path and method as a loaded rule, but the description differs: HasPolicy compares
  // all four fields.
  EXPECT_FALSE(builder.HasPolicy({"reader", "/a", "GET", "another description"}));
  const auto enforcer = builder.Build();
  // Three of the eight lines are policy rules, and the last of them repeats the first, so two
  // remain.
  EXPECT_EQ(enforcer->policies().size(), 2u);
  // Takes two links, chief to writer and writer to reader, since the rule for "/a" belongs to
  // reader.
  EXPECT_TRUE(enforcer->HasPermission("chief", "/a", "GET"));
  EXPECT_TRUE(enforcer->HasPermission("chief", "/b/1", "PUT"));
  // Reader gets to the writer's rule by way of chief. The lookup must remember the roles it has
  // visited or otherwise bound its walk, or the ring would keep it going forever.
  EXPECT_TRUE(enforcer->HasPermission("reader", "/b/1", "PUT"));  // through the cycle
  EXPECT_FALSE(enforcer->HasPermission("reader", "/hidden", "GET"));

  // The type in front is not counted as a field: "p, admin, /x, GET" has three where the model
  // wants four. The counts come from the model, p with four fields and g with two.
  const char* refused[] = {
      "p, admin, /x, GET",            // three fields
      "p, admin, /x, GET, d, extra",  // five fields
      "g, admin",                     // one field
      "g, admin, author, extra",      // three fields
      "g2, admin, author",            // a type the model does not define
  };
  // Every line is tried on the builder that has just accepted valid ones, so the refusals are due
  // to the lines and not to its state.
  for (const char* line : refused) {
    auto added = builder.AddLine(line);
    EXPECT_FALSE(added.has_value()) << line;
  }
}

// Setup takes the stored rows as read and stores each missing built-in rule through the function
// it is given; it reaches no database of its own.
TEST(PolicySetupTest, StoredRowsAreTakenAndMissingBuiltinRulesHandedToTheStore) {
  // The first two rows equal built-in rules, description included, and must not be handed to the
  // store again. The third has no built-in counterpart and has to be kept as it is.
  const std::vector<policy::StoredRule> stored = {
      {"g", {"user", "guest"}},
      {"p", {"guest", "/category", "GET", "获取分类列表"}},
      {"p", {"admin", "/recommend/upload-cover", "POST", "上传推荐封面"}},  // an operator's row
  };
  std::vector<std::string> handed;
  // Stands in for the table and refuses one rule. The line is recorded before the refusal, so
  // handed lists the attempts and not just the successes. Index 1 exists in both kinds of built-in
  // rule: it is the path of a policy rule and the inherited role of a grouping rule, and the
  // latter does not equal "/user/info".
  auto store = [&handed](const policy::StoredRule& rule) -> fw::Status {
    handed.push_back(policy::LineOf(rule));
    if (rule.values[1] == "/user/info") return fw::Fail(fw::Error::Database("refused"));
    return fw::Ok();
  };
  const auto& builtin = cmd::BuiltinPolicyRules();
  auto enforcer = policy::Setup(ShippedModelPath(), stored, builtin, store);
  ASSERT_TRUE(enforcer.has_value()) << enforcer.error().What();
  // Everything built in but the two rules already stored was handed over, in order.
  ASSERT_EQ(handed.size(), 81u - 2u);
  // Grouping rules go first, and "g,user,guest" is already stored, so the next link is the first
  // one handed over.
  EXPECT_EQ(handed.front(), "g,author,user");
  const policy::PolicyRule& last = builtin.back();
  // LineOf joins the type and the values with commas and no spaces, so the expected text is put
  // together the same way.
  EXPECT_EQ(handed.back(),
            "p," + last.role + "," + last.path + "," + last.method + "," + last.description);
  EXPECT_TRUE((*enforcer)->HasPermission("admin", "/recommend/upload-cover", "POST"));
  // Admin holds no GET rule for this path. The answer depends on the stored guest rule, the stored
  // link from user to guest and the links added during this call working together.
  EXPECT_TRUE((*enforcer)->HasPermission("admin", "/category", "GET"));
  EXPECT_FALSE((*enforcer)->HasPermission("user", "/user/info", "GET"));  // not stored: left out
  // The counterpart to the line above: another rule of the same role is in force, so only the rule
  // whose insert failed is absent.
  EXPECT_TRUE((*enforcer)->HasPermission("user", "/user/logout", "POST"));

  // A stored row that does not fit the model stops the start before anything is stored.
  handed.clear();
  // Three values where the model defines four. The store is passed in working order, so an empty
  // handed list afterwards shows that it was not called.
  EXPECT_FALSE(policy::Setup(ShippedModelPath(), {{"p", {"admin", "/task", "GET"}}}, builtin, store)
                   .has_value());
  EXPECT_FALSE(policy::Setup("/nonexistent/permission.conf", {}, builtin, store).has_value());
  // Covers both calls above: the stored rows and the model file are checked before the first
  // built-in rule is handed to the store, so a refused start leaves the table as it was.
  EXPECT_TRUE(handed.empty());
}

}  // namespace
