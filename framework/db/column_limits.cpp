/*
 * Checks values against the widths of the columns they are meant for. Load reads the current
 * schema's columns once and passes each to Add, which turns it into a character, byte or integer
 * bound. Check then looks a column up and answers a validation error for a value beyond its bound.
 * A bound of zero means no limit, and a table or column that is not listed passes.
 */
#include "framework/db/column_limits.h"

#include <algorithm>

#include "framework/db/database.h"

namespace fw::db {
namespace {

// Code points of UTF-8 text (bytes that do not continue a sequence).
std::uint64_t CodePoints(std::string_view text) {
  // Continuation bytes have the form 10xxxxxx, so "é" (C3 A9) counts as one; the text is not
  // checked for being valid UTF-8.
  return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

Error TooLarge(std::string_view table, std::string_view column) {
  return Error::Validation("the value does not fit " + std::string(table) + "." +
                           std::string(column));
}

}  // namespace

void ColumnLimits::Add(const std::string& table, const std::string& column,
                       std::string_view data_type, std::string_view column_type,
                       std::uint64_t max_chars, std::uint64_t max_bytes) {
  Limit limit;
  limit.max_chars = max_chars;
  limit.max_bytes = max_bytes;
  struct Width {
    std::string_view type;
    int bits;
  };
  static constexpr Width kIntegers[] = {
      {"tinyint", 8}, {"smallint", 16}, {"mediumint", 24}, {"int", 32}, {"bigint", 64}};
  for (const auto& [type, bits] : kIntegers) {
    if (data_type != type) continue;
    limit.integer = true;
    // Text given for an integer column is therefore not measured at all.
    limit.max_chars = limit.max_bytes = 0;
    limit.is_unsigned = column_type.find("unsigned") != std::string_view::npos;
    // A signed type gives one bit to the sign: tinyint gets 7 bits and a maximum of 127, unsigned
    // tinyint 8 bits and 255. Unsigned bigint is handled apart, since shifting a 64-bit value by
    // 64 is undefined.
    const int magnitude_bits = limit.is_unsigned ? bits : bits - 1;
    limit.max_magnitude =
        magnitude_bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << magnitude_bits) - 1;
  }
  tables_[table][column] = limit;
}

Status ColumnLimits::Check(std::string_view table, std::string_view column,
                           const Value& value) const {
  const auto found_table = tables_.find(table);
  if (found_table == tables_.end()) return Ok();
  const auto found = found_table->second.find(column);
  if (found == found_table->second.end()) return Ok();
  const Limit& limit = found->second;
  if (const auto* text = std::get_if<std::string>(&value)) {
    // Bytes come first because the size is already known, while counting characters walks the
    // whole text.
    if (limit.max_bytes > 0 && text->size() > limit.max_bytes) {
      return Fail(TooLarge(table, column));
    }
    if (limit.max_chars > 0 && CodePoints(*text) > limit.max_chars) {
      return Fail(TooLarge(table, column));
    }
    return Ok();
  }
  // From here on only integers for integer columns are compared; a value of another kind passes.
  if (!limit.integer) return Ok();
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    if (*number < 0) {
      // The smallest signed value is -(max + 1).
      const std::uint64_t below = static_cast<std::uint64_t>(-(*number + 1));
      // Adding 1 before negating keeps the smallest int64 from overflowing. For a signed tinyint,
      // -128 gives 127 and passes, -129 gives 128 and fails. An unsigned column refuses every
      // negative number.
      if (limit.is_unsigned || below > limit.max_magnitude) return Fail(TooLarge(table, column));
    } else if (static_cast<std::uint64_t>(*number) > limit.max_magnitude) {
      return Fail(TooLarge(table, column));
    }
  } else if (const auto* positive = std::get_if<std::uint64_t>(&value)) {
    if (*positive > limit.max_magnitude) return Fail(TooLarge(table, column));
  }
  return Ok();
}

Result<std::shared_ptr<const ColumnLimits>> ColumnLimits::Load(Database& database) {
  auto rows = database.Execute(
      "SELECT TABLE_NAME AS t, COLUMN_NAME AS c, DATA_TYPE AS d, COLUMN_TYPE AS ct, "
      "COALESCE(CHARACTER_MAXIMUM_LENGTH, 0) AS chars, COALESCE(CHARACTER_OCTET_LENGTH, 0) AS "
      "bytes FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()");
  // A failed query yields its error and no limits object, so a caller never gets a partly filled
  // one.
  if (!rows) return Fail(rows.error());
  auto limits = std::make_shared<ColumnLimits>();
  for (const Row& row : rows->rows) {
    limits->Add(row.Text("t"), row.Text("c"), row.Text("d"), row.Text("ct"), row.Uint("chars"),
                row.Uint("bytes"));
  }
  return std::shared_ptr<const ColumnLimits>(std::move(limits));
}

}  // namespace fw::db
