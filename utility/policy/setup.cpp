/*
 * Builds one immutable enforcer from the model file, the stored rows and the built-in rules. Setup
 * hands the work to Build, which feeds the rows to the builder as text lines before the built-in
 * rules are merged, so that the merge sees what the store already holds. An unreadable model or an
 * unfit row ends the start-up through SetupFailed, while a built-in rule that cannot be stored
 * costs only that rule.
 */
#include "utility/policy/setup.h"

#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "utility/policy/builtin_rules.h"
#include "utility/policy/model.h"

namespace policy {
namespace {

void MergeBuiltin(const std::vector<PolicyRule>& builtin, const StoreRule& store,
                  EnforcerBuilder& builder) {
  auto stored = [&store](StoredRule rule) {
    auto done = store(rule);
    if (!done) {
      spdlog::warn("policy rule {} not stored, left out until the next start: {}", LineOf(rule),
                   done.error().What());
    }
    return done.has_value();
  };
  for (const auto& g : BuiltinGroupingRules()) {
    if (builder.HasGrouping(g)) continue;
    // Stored first, added second: a rule the store refused must not take effect in this process
    // alone.
    if (stored({"g", {g.role, g.inherited}})) builder.AddGrouping(g);
  }
  for (const auto& p : builtin) {
    if (builder.HasPolicy(p)) continue;
    if (stored({"p", {p.role, p.path, p.method, p.description}})) builder.AddPolicy(p);
  }
}

fw::Result<std::shared_ptr<const Enforcer>> Build(const std::string& model_path,
                                                  const std::vector<StoredRule>& rows,
                                                  const std::vector<PolicyRule>& builtin,
                                                  const StoreRule& store) {
  auto model = LoadModel(model_path);
  if (!model) return fw::Fail(model.error());
  EnforcerBuilder builder(std::move(*model));
  for (const auto& row : rows) FW_TRY(builder.AddLine(LineOf(row)));
  MergeBuiltin(builtin, store, builder);
  return builder.Build();
}

}  // namespace

// An empty value between filled ones keeps its comma, so later fields hold their places: a "g" row
// with values a and b gives "g,a,b,,,,", cut to "g,a,b".
std::string LineOf(const StoredRule& rule) {
  std::string line = rule.type;
  for (const auto& value : rule.values) {
    line += ',';
    line += value;
  }
  while (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

fw::Error SetupFailed(fw::Error error) {
  spdlog::error("permission policy initialisation failed: {}", error.What());
  return error;
}

fw::Result<std::shared_ptr<const Enforcer>> Setup(const std::string& model_path,
                                                  const std::vector<StoredRule>& stored,
                                                  const std::vector<PolicyRule>& builtin,
                                                  const StoreRule& store) {
  auto enforcer = Build(model_path, stored, builtin, store);
  if (!enforcer) return fw::Fail(SetupFailed(enforcer.error()));
  spdlog::info("permission policy initialised: {} policy rules, {} grouping rules",
               (*enforcer)->policies().size(), (*enforcer)->groupings().size());
  return enforcer;
}

}  // namespace policy
