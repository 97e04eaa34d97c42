// Access object of the table `policy_rule`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/policy_rule.h"

namespace dao {

class PolicyRuleDao : public fw::db::Dao {
 public:
  PolicyRuleDao() : fw::db::Dao(model::PolicyRuleTable()) {}
  [[nodiscard]] const model::PolicyRuleColumns& Columns() const {
    return model::kPolicyRuleColumns;
  }
};

// The shared access object of `policy_rule`.
inline const PolicyRuleDao PolicyRule;

}  // namespace dao
