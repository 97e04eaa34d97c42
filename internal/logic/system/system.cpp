/*
 * Reads and updates key/value rows of the system table, and turns the row keyed "version" into
 * per-platform string tables. Version fetches its row through Unique, parses the text as JSON and
 * hands each platform member to DecodePlatform. Save writes text back without looking at its JSON,
 * so a malformed version value only shows up as an Internal error on the next read.
 */
#include "internal/logic/system/system.h"

#include <nlohmann/json.hpp>

#include "internal/dao/system.h"
#include "internal/model/do/system.h"
#include "internal/model/entity/system.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

using Platform = std::optional<std::map<std::string, std::string>>;

// One platform member of the stored version: absent or null -> nullopt; an object whose members
// are all strings -> the table; anything else is a decoding failure.
fw::Result<Platform> DecodePlatform(const nlohmann::json& doc, const char* name) {
  auto it = doc.find(name);
  // An empty object is not the same as an absent one: {"ios": {}} gives an engaged, empty table,
  // while {"ios": null} gives nullopt.
  if (it == doc.end() || it->is_null()) return Platform{};
  if (!it->is_object()) {
    return fw::Fail(
        fw::Error::Internal(std::string("version: member ") + name + " is not an object"));
  }
  std::map<std::string, std::string> table;
  for (const auto& [key, value] : it->items()) {
    // One bad member fails the whole platform: {"ios": {"build": 12}} ends in "version: ios.build
    // is not a string".
    if (!value.is_string()) {
      return fw::Fail(
          fw::Error::Internal(std::string("version: ") + name + "." + key + " is not a string"));
    }
    table.emplace(key, value.get<std::string>());
  }
  return Platform{std::move(table)};
}

}  // namespace

fw::Result<std::optional<model::SystemRow>> sSystem::Unique(const fw::Ctx& ctx,
                                                            const model::SystemUniqueIn& in) const {
  const auto& cols = dao::System.Columns();
  auto query = dao::System.Ctx(ctx);
  // An empty key adds no condition, so the lookup then runs over the whole table.
  if (!in.Key.empty()) query = query.Where(cols.Key, in.Key);
  if (in.Lock) query = query.LockUpdate();
  auto row = query.OneAs<model::entity::System>();
  if (!row) return fw::Fail(row.error());
  // No matching row is a success holding nullopt, which lets callers tell it from a failed query.
  if (!*row) return std::optional<model::SystemRow>{};
  return std::optional<model::SystemRow>{model::SystemRow{(*row)->Key, (*row)->Value}};
}

fw::Result<model::SystemVersionOut> sSystem::Version(const fw::Ctx& ctx) const {
  auto row = Unique(ctx, {.Key = "version", .Lock = false});
  if (!row) return fw::Fail(row.error());
  // The service never creates the row; without it there is nothing to answer.
  if (!*row) return fw::Fail(ecode::NotFound);

  // With exceptions off, malformed text comes back as a discarded value, which has to be tested
  // before any other use.
  nlohmann::json doc = nlohmann::json::parse((*row)->Value, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fw::Fail(fw::Error::Internal("version: value is not valid JSON"));
  model::SystemVersionOut out;
  if (doc.is_null()) return out;  // a JSON null decodes to two absent platforms
  // find() on a JSON array or scalar returns end(), so without this check such a value would pass
  // as two absent platforms.
  if (!doc.is_object()) return fw::Fail(fw::Error::Internal("version: value is not an object"));

  auto ios = DecodePlatform(doc, "ios");
  if (!ios) return fw::Fail(ios.error());
  auto android = DecodePlatform(doc, "android");
  if (!android) return fw::Fail(android.error());
  out.Ios = std::move(*ios);
  out.Android = std::move(*android);
  return out;
}

fw::Status sSystem::Save(const fw::Ctx& ctx, const model::SystemSaveIn& in) const {
  // Only Value is set and the key serves purely as the condition; this is an update, so a key
  // without a row gets none.
  model::do_::System data;
  data.Value = in.Value;
  FW_TRY(dao::System.Ctx(ctx).Fits(data));
  auto updated = dao::System.Ctx(ctx).Where(dao::System.Columns().Key, in.Key).Update(data);
  if (!updated) return fw::Fail(updated.error());
  return fw::Ok();
}

}  // namespace logic
