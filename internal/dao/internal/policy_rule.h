// Column names and description of the table `policy_rule`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `policy_rule`, in column order, holding the column name.
struct PolicyRuleColumns {
  std::string Id;
  std::string PType;
  std::string V0;
  std::string V1;
  std::string V2;
  std::string V3;
  std::string V4;
  std::string V5;
};

inline const PolicyRuleColumns kPolicyRuleColumns{
    .Id = "id",
    .PType = "p_type",
    .V0 = "v0",
    .V1 = "v1",
    .V2 = "v2",
    .V3 = "v3",
    .V4 = "v4",
    .V5 = "v5",
};

inline fw::db::Table PolicyRuleTable() {
  return fw::db::Table{.name = "policy_rule",
                       .group = "default",
                       .columns = {"id", "p_type", "v0", "v1", "v2", "v3", "v4", "v5"}};
}

}  // namespace dao::internal
