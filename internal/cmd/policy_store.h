// The permission policy's store: the table `policy_rule`, read and written through its access
// object for the policy start-up of utility/policy.
#pragma once

#include <memory>
#include <string>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "utility/policy/enforcer.h"

namespace cmd {

// Start-up step 3 on the database of `ctx`: reads every row of `policy_rule` in id order, runs
// policy::Setup with them and inserts each missing built-in rule as a row of its own.
// Two servers starting at the same moment may both find a rule missing and both insert it; the
// duplicate rows are identical and harmless for decisions (the enforcer keeps one).
fw::Result<std::shared_ptr<const policy::Enforcer>> SetupPolicy(const fw::Ctx& ctx,
                                                                const std::string& model_path);

}  // namespace cmd
