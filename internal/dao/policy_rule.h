// Access object of the table `policy_rule`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/policy_rule.h"

namespace dao {

class PolicyRuleDao : public fw::db::Dao {
 public:
  PolicyRuleDao() : fw::db::Dao(internal::PolicyRuleTable()) {}
  [[nodiscard]] const internal::PolicyRuleColumns& Columns() const {
    return internal::kPolicyRuleColumns;
  }
};

// The shared access object of `policy_rule`.
inline const PolicyRuleDao PolicyRule;

}  // namespace dao
