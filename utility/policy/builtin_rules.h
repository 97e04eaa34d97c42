// The policy built into the program: three grouping rules (user inherits guest, author inherits
// user, admin inherits author) and the policy rules of the protected routes, in insertion order.
#pragma once

#include <vector>

#include "utility/policy/rules.h"

namespace policy {

const std::vector<GroupingRule>& BuiltinGroupingRules();
const std::vector<PolicyRule>& BuiltinPolicyRules();

}  // namespace policy
