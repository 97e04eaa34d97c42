// The role inheritance built into the program: user inherits guest, author inherits user, admin
// inherits author. The policy rules themselves come from the route declarations (the program's
// start-up hands them to Setup).
#pragma once

#include <vector>

#include "utility/policy/rules.h"

namespace policy {

const std::vector<GroupingRule>& BuiltinGroupingRules();

}  // namespace policy
