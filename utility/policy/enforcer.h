// The permission policy enforcer: may this role call this path with this method?
//
// An enforcer is assembled during start-up by an EnforcerBuilder (rules loaded from the store,
// built-in rules merged in) and then published as an immutable object shared by every request
// thread. Building precomputes what a check needs: for each known role the closure of the roles
// it inherits, and for each (role, method) the exact paths in a hash set and the patterns with
// `*` segments in a short list. A check is then two hash lookups and, at most, a scan of the
// few wildcard patterns of that role and method: no lock, no allocation, no SQL.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/error.h"
#include "utility/policy/model.h"
#include "utility/policy/rules.h"

namespace policy {

// Whether `path` matches `pattern`: segment by segment, a `*` segment matches any one
// non-empty segment; every other segment (including one that merely contains `*`) must be equal.
bool PathMatch(std::string_view path, std::string_view pattern);

class Enforcer {
 public:
  // The decision for a request; an enforcement error is logged ("enforce error: ...") and
  // answered false.
  [[nodiscard]] bool HasPermission(std::string_view role, std::string_view path,
                                   std::string_view method) const;
  // The decision, or the error that kept the request from being evaluated (an empty role).
  [[nodiscard]] fw::Result<bool> Enforce(std::string_view role, std::string_view path,
                                         std::string_view method) const;

  [[nodiscard]] bool HasPolicy(const PolicyRule& rule) const;
  [[nodiscard]] bool HasGrouping(const GroupingRule& rule) const;
  // The rules in the order they were added.
  [[nodiscard]] const std::vector<PolicyRule>& policies() const { return policies_; }
  [[nodiscard]] const std::vector<GroupingRule>& groupings() const { return groupings_; }

 private:
  friend class EnforcerBuilder;

  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;
  template <class V>
  using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

  struct MethodRules {
    StringSet exact;                    // patterns without `*`
    std::vector<std::string> wildcard;  // patterns with a `*` segment
  };
  using RoleRules = StringMap<MethodRules>;  // by method

  std::vector<PolicyRule> policies_;
  std::vector<GroupingRule> groupings_;
  std::set<PolicyRule> policy_set_;
  std::set<GroupingRule> grouping_set_;
  StringMap<RoleRules> by_role_;  // every rule a role holds, its own and inherited
};

// Collects rules during start-up; Build() publishes them as an immutable Enforcer.
class EnforcerBuilder {
 public:
  explicit EnforcerBuilder(Model model);

  // One stored rule as a text line: its type ("p" or "g") and its fields, separated by commas
  // ("p, admin, /task, GET, 获取任务列表"). Leading blanks of each field are dropped; empty
  // lines and lines starting with "#" are ignored. A rule whose field count differs from the
  // model's definition of its type, or of a type the model does not define, is refused.
  fw::Status AddLine(std::string_view line);

  [[nodiscard]] bool HasPolicy(const PolicyRule& rule) const;
  [[nodiscard]] bool HasGrouping(const GroupingRule& rule) const;
  // Adding a rule that is already held (every field equal) changes nothing.
  void AddPolicy(PolicyRule rule);
  void AddGrouping(GroupingRule rule);

  [[nodiscard]] std::shared_ptr<const Enforcer> Build() const;

 private:
  Model model_;
  std::vector<PolicyRule> policies_;
  std::vector<GroupingRule> groupings_;
  std::set<PolicyRule> policy_set_;
  std::set<GroupingRule> grouping_set_;
};

}  // namespace policy
