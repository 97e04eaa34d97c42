// The two kinds of rule the permission policy holds.
#pragma once

#include <string>

namespace policy {

// A role may call `path` (a pattern: `*` stands for one path segment) with `method`. The
// description documents the rule and takes no part in decisions, but it is part of the rule's
// identity when the built-in rules are merged into the store.
struct PolicyRule {
  std::string role;
  std::string path;
  std::string method;
  std::string description;
  bool operator==(const PolicyRule&) const = default;
  auto operator<=>(const PolicyRule&) const = default;
};

// `role` inherits every permission of `inherited` (transitively).
struct GroupingRule {
  std::string role;
  std::string inherited;
  bool operator==(const GroupingRule&) const = default;
  auto operator<=>(const GroupingRule&) const = default;
};

}  // namespace policy
