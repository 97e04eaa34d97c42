#include "utility/policy/setup.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/dao/policy_rule.h"
#include "internal/model/do/policy_rule.h"
#include "utility/policy/builtin_rules.h"
#include "utility/policy/model.h"

namespace policy {
namespace {

// A stored row as the text line the builder reads: `p_type` and `v0` to `v5` joined by commas,
// trailing commas removed. A value therefore cannot hold a comma.
std::string RowLine(const fw::db::Row& row) {
  const auto& c = dao::PolicyRule.Columns();
  std::string line = row.Text(c.PType);
  for (const std::string* column : {&c.V0, &c.V1, &c.V2, &c.V3, &c.V4, &c.V5}) {
    line += ',';
    line += row.Text(*column);
  }
  while (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

fw::Status LoadStored(const fw::Ctx& ctx, EnforcerBuilder& builder) {
  auto rows = dao::PolicyRule.Ctx(ctx).Order("`id`").All();
  if (!rows) return fw::Fail(rows.error());
  for (const auto& row : *rows) FW_TRY(builder.AddLine(RowLine(row)));
  return fw::Ok();
}

// Inserts the row of a missing rule; true when it is stored (and may then be added).
// Two servers starting at the same moment may both find a rule missing and both insert it; the
// duplicate rows are identical and harmless for decisions (the builder keeps one).
bool Store(const fw::Ctx& ctx, model::do_::PolicyRule row, const std::string& what) {
  auto inserted = dao::PolicyRule.Ctx(ctx).Insert(row);
  if (!inserted) {
    spdlog::warn("policy rule {} not stored, left out until the next start: {}", what,
                 inserted.error().What());
    return false;
  }
  return true;
}

// The stored form of a rule: its type and values; `v4`, `v5` (and `v3` of a grouping rule) are
// left to their empty default.
model::do_::PolicyRule Row(const char* type, std::vector<std::string> values) {
  model::do_::PolicyRule row;
  row.PType = type;
  std::optional<std::string>* columns[] = {&row.V0, &row.V1, &row.V2, &row.V3};
  for (std::size_t i = 0; i < values.size(); ++i) *columns[i] = std::move(values[i]);
  return row;
}

void MergeBuiltin(const fw::Ctx& ctx, EnforcerBuilder& builder) {
  for (const auto& g : BuiltinGroupingRules()) {
    if (builder.HasGrouping(g)) continue;
    if (Store(ctx, Row("g", {g.role, g.inherited}), "g, " + g.role + ", " + g.inherited)) {
      builder.AddGrouping(g);
    }
  }
  for (const auto& p : BuiltinPolicyRules()) {
    if (builder.HasPolicy(p)) continue;
    if (Store(ctx, Row("p", {p.role, p.path, p.method, p.description}),
              "p, " + p.role + ", " + p.path + ", " + p.method)) {
      builder.AddPolicy(p);
    }
  }
}

fw::Result<std::shared_ptr<const Enforcer>> Build(const fw::Ctx& ctx,
                                                  const std::string& model_path) {
  auto model = LoadModel(model_path);
  if (!model) return fw::Fail(model.error());
  EnforcerBuilder builder(std::move(*model));
  FW_TRY(LoadStored(ctx, builder));
  MergeBuiltin(ctx, builder);
  return builder.Build();
}

}  // namespace

fw::Result<std::shared_ptr<const Enforcer>> Setup(const fw::Ctx& ctx,
                                                  const std::string& model_path) {
  auto enforcer = Build(ctx, model_path);
  if (!enforcer) {
    spdlog::error("permission policy initialisation failed: {}", enforcer.error().What());
    return enforcer;
  }
  spdlog::info("permission policy initialised: {} policy rules, {} grouping rules",
               (*enforcer)->policies().size(), (*enforcer)->groupings().size());
  return enforcer;
}

}  // namespace policy
