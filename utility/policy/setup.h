// Policy start-up: builds the process-wide enforcer from the model file and the rule store.
#pragma once

#include <memory>
#include <string>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "utility/policy/enforcer.h"

namespace policy {

// Runs once during start-up, on the `default` database of `ctx`:
//  1. loads and checks the model file at `model_path`;
//  2. loads every row of `policy_rule` (a row that does not fit the model fails the start-up);
//  3. merges the built-in rules, grouping rules first, then policy rules, in their order: a rule
//     already held (every field equal, the description included) is left alone; a missing rule
//     is inserted into `policy_rule` as a row of its own and then added; a rule whose insert
//     fails is left out (logged) until the next start;
//  4. returns the enforcer, now immutable, for the caller to publish.
// On failure the error is logged at error level and returned: the server cannot start without
// its policy. Rows an operator added by hand stay in force; nothing is ever deleted.
fw::Result<std::shared_ptr<const Enforcer>> Setup(const fw::Ctx& ctx,
                                                  const std::string& model_path);

}  // namespace policy
