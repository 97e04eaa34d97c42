/*
 * Connects the policy start-up to the rule table: LoadRows turns the rows into StoredRule values,
 * SetupPolicy hands them to policy::Setup with the built-in rules, and Insert is the callback
 * through which a missing rule becomes a row.
 */
#include "internal/cmd/policy_store.h"

#include <optional>
#include <vector>

#include "internal/cmd/builtin_rules.h"
#include "internal/dao/policy_rule.h"
#include "internal/model/do/policy_rule.h"
#include "utility/policy/setup.h"

namespace cmd {
namespace {

fw::Result<std::vector<policy::StoredRule>> LoadRows(const fw::Ctx& ctx) {
  auto rows = dao::PolicyRule.Ctx(ctx).OrderBy(dao::PolicyRule.Columns().Id).All();
  if (!rows) return fw::Fail(rows.error());
  const auto& c = dao::PolicyRule.Columns();
  std::vector<policy::StoredRule> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    // The six values keep their column order, V0 first, and Insert writes them back by the same
    // position.
    out.push_back({row.Text(c.PType),
                   {row.Text(c.V0), row.Text(c.V1), row.Text(c.V2), row.Text(c.V3), row.Text(c.V4),
                    row.Text(c.V5)}});
  }
  return out;
}

// The row of a rule: its type and the values it uses; the others keep their empty default.
fw::Status Insert(const fw::Ctx& ctx, const policy::StoredRule& rule) {
  model::do_::PolicyRule row;
  row.PType = rule.type;
  std::optional<std::string>* columns[] = {&row.V0, &row.V1, &row.V2, &row.V3, &row.V4, &row.V5};
  // Value i goes to column Vi, so an empty value in the middle leaves its column unset without
  // shifting the later ones. `columns` has six entries, so `values` may hold six at most.
  for (std::size_t i = 0; i < rule.values.size(); ++i) {
    if (!rule.values[i].empty()) *columns[i] = rule.values[i];
  }
  auto inserted = dao::PolicyRule.Ctx(ctx).Insert(row);
  if (!inserted) return fw::Fail(inserted.error());
  return fw::Ok();
}

}  // namespace

fw::Result<std::shared_ptr<const policy::Enforcer>> SetupPolicy(const fw::Ctx& ctx,
                                                                const std::string& model_path) {
  auto rows = LoadRows(ctx);
  if (!rows) return fw::Fail(policy::SetupFailed(rows.error()));
  return policy::Setup(model_path, *rows, BuiltinPolicyRules(),
                       [&ctx](const policy::StoredRule& rule) { return Insert(ctx, rule); });
}

}  // namespace cmd
