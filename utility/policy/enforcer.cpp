/*
 * Turns stored rule lines and added rules into a lookup table, then answers permission checks from
 * it. The builder keeps each rule once, in order of arrival, and Build flattens role inheritance
 * so that every known role carries its inherited rules itself. A check therefore never follows
 * inheritance: it goes from role to method, then tries the exact paths before the wildcard
 * patterns. Rules can only allow, so whatever matches none of them is denied.
 */
#include "utility/policy/enforcer.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <utility>

namespace policy {
namespace {

// Splits at the first '/' after `pos`; returns the segment and moves `pos` past it.
std::string_view NextSegment(std::string_view s, std::size_t& pos) {
  const auto slash = s.find('/', pos);
  std::string_view segment =
      s.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
  // One past the end means exhausted, while a position equal to the size still yields a last empty
  // segment. So "a/" gives "a" and then "", and differs from "a".
  pos = slash == std::string_view::npos ? s.size() + 1 : slash + 1;
  return segment;
}

// Only a segment that is exactly `*` counts; "/a*b" goes to the exact set and is compared
// literally.
bool HasWildcardSegment(std::string_view pattern) {
  std::size_t pos = 0;
  while (pos <= pattern.size()) {
    if (NextSegment(pattern, pos) == "*") return true;
  }
  return false;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

}  // namespace

bool PathMatch(std::string_view path, std::string_view pattern) {
  std::size_t p = 0;
  std::size_t q = 0;
  while (p <= path.size() && q <= pattern.size()) {
    const std::string_view segment = NextSegment(path, p);
    const std::string_view want = NextSegment(pattern, q);
    if (want == "*" ? segment.empty() : segment != want) return false;
  }
  return p > path.size() && q > pattern.size();  // both ran out together
}

fw::Result<bool> Enforcer::Enforce(std::string_view role, std::string_view path,
                                   std::string_view method) const {
  if (role.empty()) return fw::Fail(fw::Error::Internal("the request carries no role"));
  const auto by_method = by_role_.find(role);
  // An unknown role, or a method without rules, is an ordinary denial and not an error; only an
  // empty role is an error.
  if (by_method == by_role_.end()) return false;
  const auto rules = by_method->second.find(method);
  if (rules == by_method->second.end()) return false;
  if (rules->second.exact.contains(path)) return true;
  for (const auto& pattern : rules->second.wildcard) {
    if (PathMatch(path, pattern)) return true;
  }
  return false;
}

bool Enforcer::HasPermission(std::string_view role, std::string_view path,
                             std::string_view method) const {
  auto allowed = Enforce(role, path, method);
  // This tests for an error, not for a denial; the decision itself is the value inside the result.
  if (!allowed) {
    spdlog::error("enforce error: {}", allowed.error().What());
    return false;
  }
  return *allowed;
}

bool Enforcer::HasPolicy(const PolicyRule& rule) const {
  return policy_set_.contains(rule);
}
bool Enforcer::HasGrouping(const GroupingRule& rule) const {
  return grouping_set_.contains(rule);
}

EnforcerBuilder::EnforcerBuilder(Model model) : model_(std::move(model)) {}

// Splits at every comma, with no quoting: "p, admin, /task, GET, x" gives five fields, and four
// once the type is removed. A comma inside the description therefore adds a field and gets the
// line refused. Trailing blanks stay part of a field.
fw::Status EnforcerBuilder::AddLine(std::string_view line) {
  if (line.empty() || line.front() == '#') return fw::Ok();
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    fields.emplace_back(TrimLeft(line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  const std::string type = fields.front();
  fields.erase(fields.begin());
  auto wrong_count = [&](std::size_t want) {
    return fw::Fail(fw::Error::Internal("stored " + type + " rule `" + std::string(line) +
                                        "` has " + std::to_string(fields.size()) +
                                        " fields; the model defines " + std::to_string(want)));
  };
  if (type == "p") {
    // ParseModel accepts only four policy fields and two grouping fields, so with such a model a
    // passed count keeps the indices below in range.
    if (fields.size() != model_.policy.size()) return wrong_count(model_.policy.size());
    AddPolicy({fields[0], fields[1], fields[2], fields[3]});
    return fw::Ok();
  }
  if (type == "g") {
    if (fields.size() != model_.grouping.size()) return wrong_count(model_.grouping.size());
    AddGrouping({fields[0], fields[1]});
    return fw::Ok();
  }
  return fw::Fail(fw::Error::Internal("stored rule `" + std::string(line) + "` has the type `" +
                                      type + "`, which the model does not define"));
}

bool EnforcerBuilder::HasPolicy(const PolicyRule& rule) const {
  return policy_set_.contains(rule);
}
bool EnforcerBuilder::HasGrouping(const GroupingRule& rule) const {
  return grouping_set_.contains(rule);
}

void EnforcerBuilder::AddPolicy(PolicyRule rule) {
  // The set decides whether the rule is new and the vector keeps the order, so both must be
  // changed together. The set takes a copy, which leaves the rule free to be moved afterwards.
  if (policy_set_.insert(rule).second) policies_.push_back(std::move(rule));
}

void EnforcerBuilder::AddGrouping(GroupingRule rule) {
  if (grouping_set_.insert(rule).second) groupings_.push_back(std::move(rule));
}

// Copies the builder's rules, so adding more later does not alter an enforcer already built.
std::shared_ptr<const Enforcer> EnforcerBuilder::Build() const {
  auto enforcer = std::make_shared<Enforcer>();
  enforcer->policies_ = policies_;
  enforcer->groupings_ = groupings_;
  enforcer->policy_set_ = policy_set_;
  enforcer->grouping_set_ = grouping_set_;

  // Direct inheritance, and the rules each role holds itself.
  Enforcer::StringMap<std::vector<std::string>> inherits;
  for (const auto& g : groupings_) inherits[g.role].push_back(g.inherited);
  // These pointers refer to the builder's own policies_, which stays unchanged during the call;
  // the finished enforcer keeps none of them.
  Enforcer::StringMap<std::vector<const PolicyRule*>> own;
  std::set<std::string> roles;
  for (const auto& p : policies_) {
    own[p.role].push_back(&p);
    roles.insert(p.role);
  }
  // Roles named only in grouping rules need an entry too, or they would lose what they inherit.
  for (const auto& g : groupings_) {
    roles.insert(g.role);
    roles.insert(g.inherited);
  }

  for (const auto& role : roles) {
    // The roles `role` is or inherits, transitively (cycles end at roles already seen).
    std::set<std::string> closure;
    // With admin inheriting author, author user and user guest, starting from admin collects all
    // four, while starting from guest collects guest alone.
    std::vector<std::string> pending{role};
    while (!pending.empty()) {
      std::string next = std::move(pending.back());
      pending.pop_back();
      if (!closure.insert(next).second) continue;
      if (auto it = inherits.find(next); it != inherits.end()) {
        pending.insert(pending.end(), it->second.begin(), it->second.end());
      }
    }
    Enforcer::RoleRules& rules = enforcer->by_role_[role];
    for (const auto& held : closure) {
      auto it = own.find(held);
      if (it == own.end()) continue;
      for (const PolicyRule* p : it->second) {
        Enforcer::MethodRules& m = rules[p->method];
        if (HasWildcardSegment(p->path)) {
          // Two held roles may carry the same pattern, and unlike the exact set the vector does
          // not drop duplicates itself.
          if (std::find(m.wildcard.begin(), m.wildcard.end(), p->path) == m.wildcard.end()) {
            m.wildcard.push_back(p->path);
          }
        } else {
          m.exact.insert(p->path);
        }
      }
    }
  }
  return enforcer;
}

}  // namespace policy
