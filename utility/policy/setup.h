// Policy start-up: builds the process-wide enforcer from the model file and the stored rules.
//
// The store itself (table `policy_rule`) is read and written by the caller: Setup gets the rows
// as read and a function that stores one missing rule, so this utility knows nothing of the
// data-access layer.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "utility/policy/enforcer.h"

namespace policy {

// One row of the rule store: its type ("p" policy, "g" grouping) and the values `v0` to `v5`
// (unused values empty).
struct StoredRule {
  std::string type;
  std::array<std::string, 6> values;
  bool operator==(const StoredRule&) const = default;
};

// Stores one rule as a row of its own; a failure leaves the rule out until the next start.
using StoreRule = std::function<fw::Status(const StoredRule& rule)>;

// The text line the builder reads for a stored row: the type and the six values joined by
// commas, trailing commas removed ("p,admin,/task,GET,获取任务列表").
std::string LineOf(const StoredRule& rule);

// Runs once during start-up:
//  1. loads and checks the model file at `model_path`;
//  2. takes every row of `stored` (in store order; a row that does not fit the model fails the
//     start-up);
//  3. merges the built-in rules, the grouping rules (BuiltinGroupingRules) first, then the
//     policy rules `builtin`, in their order: a rule already held (every field equal, the
//     description included) is left alone; a missing rule is handed to `store` and added once
//     stored; a rule that `store` refuses is left out (logged) until the next start;
//  4. returns the enforcer, now immutable, for the caller to publish.
// On failure the error is logged at error level and returned: the server cannot start without
// its policy. Rows an operator added by hand stay in force; nothing is ever deleted.
fw::Result<std::shared_ptr<const Enforcer>> Setup(const std::string& model_path,
                                                  const std::vector<StoredRule>& stored,
                                                  const std::vector<PolicyRule>& builtin,
                                                  const StoreRule& store);

// Logs the failure of policy start-up that happened before Setup could run (the store could not
// be read) in the same words as Setup, and passes the error on.
fw::Error SetupFailed(fw::Error error);

}  // namespace policy
