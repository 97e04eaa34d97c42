// What the columns of the declared tables can hold, read once from the schema the declarations
// describe (the migrated database's information_schema), so that a value that does not fit is
// refused as an invalid field (code 51) before the statement that would write it, instead of
// the database refusing it (or cutting it short) in the middle of a unit of work:
//  - texts: at most the column's characters (VARCHAR(n), CHAR(n): n code points of UTF-8) and
//    bytes (TEXT: 65,535);
//  - integers: within the column's type (TINYINT .. BIGINT, signed or UNSIGNED).
// Built at start-up, read-only afterwards; Insert and Update of the access layer check every
// value they write against it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/db/value.h"

namespace fw::db {

class Database;

class ColumnLimits {
 public:
  struct Limit {
    std::uint64_t max_chars = 0;  // 0: not a text column
    std::uint64_t max_bytes = 0;
    bool integer = false;
    bool is_unsigned = false;
    std::uint64_t max_magnitude = 0;  // the largest value (signed: also |smallest| - 1)
  };

  // The columns of every table of the database `database` is connected to.
  static Result<std::shared_ptr<const ColumnLimits>> Load(Database& database);
  // From rows of information_schema.COLUMNS (for tests of the rules): table, column, DATA_TYPE,
  // COLUMN_TYPE, CHARACTER_MAXIMUM_LENGTH, CHARACTER_OCTET_LENGTH.
  void Add(const std::string& table, const std::string& column, std::string_view data_type,
           std::string_view column_type, std::uint64_t max_chars, std::uint64_t max_bytes);

  // A validation failure naming `table`.`column` when `value` does not fit it; unknown columns
  // and values of other kinds (NULL, floating point, date-times) pass.
  [[nodiscard]] Status Check(std::string_view table, std::string_view column,
                             const Value& value) const;

 private:
  std::map<std::string, std::map<std::string, Limit, std::less<>>, std::less<>> tables_;
};

}  // namespace fw::db
