// The table declarations (internal/model/table/*.h) agree with the schema the database was built
// from: the same tables, the same columns in the same order, compatible value types.
#include <map>
#include <string>
#include <vector>

#include "internal/dao/all.h"
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

// Tables of the schema that no service reads or writes through an access object (the
// positions the gram triggers take substrings at, db/migrations/0022).
bool IsBookkeeping(const std::string& table) {
  return table == "schema_migrations" || table == "text_gram_positions";
}

// The value type a declaration must give a column of this SQL type.
fw::db::ColumnType Expected(const std::string& data_type, const std::string& column_type) {
  using fw::db::ColumnType;
  static const std::map<std::string, ColumnType> kByDataType = {
      {"tinyint", ColumnType::kInt},       {"smallint", ColumnType::kInt},
      {"mediumint", ColumnType::kInt},     {"int", ColumnType::kInt},
      {"bigint", ColumnType::kInt},        {"double", ColumnType::kFloat},
      {"float", ColumnType::kFloat},       {"decimal", ColumnType::kFloat},
      {"datetime", ColumnType::kDateTime}, {"timestamp", ColumnType::kDateTime},
      {"date", ColumnType::kDateTime},
  };
  auto it = kByDataType.find(data_type);
  if (it == kByDataType.end()) return ColumnType::kText;
  if (it->second == ColumnType::kInt && column_type.find("unsigned") != std::string::npos) {
    return ColumnType::kUint;
  }
  return it->second;
}

class SchemaTest : public DbTest {};

TEST_F(SchemaTest, DeclarationsMatchTheMigratedSchema) {
  // Generated columns (the `*_live` helpers of the unique keys) are the database's own.
  auto rows = db().Execute(
      "SELECT TABLE_NAME AS t, COLUMN_NAME AS c, DATA_TYPE AS d, COLUMN_TYPE AS ct "
      "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND EXTRA NOT LIKE '%GENERATED%' "
      "ORDER BY TABLE_NAME, ORDINAL_POSITION",
      {Shared().config.database});
  ASSERT_TRUE(rows) << rows.error().What();
  std::map<std::string, std::vector<fw::db::Table::Column>> schema;
  for (const auto& row : rows->rows) {
    schema[row.Text("t")].push_back({row.Text("c"), Expected(row.Text("d"), row.Text("ct"))});
  }
  ASSERT_FALSE(schema.empty());

  std::map<std::string, const fw::db::Table*> declared;
  for (const fw::db::Dao* d : dao::All()) declared[d->table().name] = &d->table();

  for (const auto& [name, columns] : schema) {
    if (IsBookkeeping(name)) continue;
    auto it = declared.find(name);
    ASSERT_NE(it, declared.end()) << "table " << name << " has no declaration";
    const auto& mine = it->second->columns;
    std::vector<std::string> want, got;
    for (const auto& c : columns) want.push_back(c.name);
    for (const auto& c : mine) got.push_back(c.name);
    ASSERT_EQ(got, want) << "columns of " << name;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      EXPECT_EQ(static_cast<int>(mine[i].type), static_cast<int>(columns[i].type))
          << name << "." << columns[i].name;
    }
  }
  for (const auto& [name, table] : declared) {
    EXPECT_TRUE(schema.count(name) == 1) << "declared table " << name << " is not in the schema";
  }
}

}  // namespace
}  // namespace dbtest
