// The role inheritance, merged into the stored policy at every start (see Setup) in this order.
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

}  // namespace policy
