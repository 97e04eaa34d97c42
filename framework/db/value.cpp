/*
 * Reads loosely typed column values and classifies database failures. A Row finds a column by name
 * and passes its value to the conversion functions, which test the variant's alternatives in turn
 * and end in zero or empty text for NULL, so a typed read has no error path. The predicates at the
 * end look at an error's number or text, and transaction code relies on them to choose between
 * running a unit again and giving up.
 */
#include "framework/db/value.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <ctime>

namespace fw::db {
namespace {

// IsNoRows recognises the error by this same text, so both must keep using the one constant.
constexpr const char* kNoRowsText = "sql: no rows in result set";

// Static, so that a default-constructed Row can return a reference that stays valid.
const std::vector<std::string>& EmptyColumns() {
  static const std::vector<std::string> empty;
  return empty;
}

}  // namespace

std::string NowText() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &utc);
  return buf;
}

const Value* Row::Find(std::string_view column) const {
  if (!columns_) return nullptr;
  // Both lengths bound the search: with three names and two values, the third column counts as
  // missing. The first of two equal names wins.
  for (std::size_t i = 0; i < columns_->size() && i < values_.size(); ++i) {
    if ((*columns_)[i] == column) return &values_[i];
  }
  return nullptr;
}

const std::vector<std::string>& Row::columns() const {
  return columns_ ? *columns_ : EmptyColumns();
}

std::int64_t Row::Int(std::string_view column) const {
  const Value* v = Find(column);
  return v ? ToInt(*v) : 0;
}
std::uint64_t Row::Uint(std::string_view column) const {
  const Value* v = Find(column);
  return v ? ToUint(*v) : 0;
}
double Row::Float(std::string_view column) const {
  const Value* v = Find(column);
  return v ? ToFloat(*v) : 0;
}
std::string Row::Text(std::string_view column) const {
  const Value* v = Find(column);
  return v ? ToText(*v) : std::string();
}
bool Row::IsNull(std::string_view column) const {
  const Value* v = Find(column);
  return v == nullptr || std::holds_alternative<std::monostate>(*v);
}

std::int64_t ToInt(const Value& v) {
  if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
  if (auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<std::int64_t>(*u);
  if (auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
  if (auto* s = std::get_if<std::string>(&v)) {
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    // Only a fully consumed integer is taken here, which keeps digits a double would round.
    // "12.50" stops at the point and goes through strtod to 12.
    if (ec == std::errc() && ptr == s->data() + s->size()) return out;
    return static_cast<std::int64_t>(std::strtod(s->c_str(), nullptr));
  }
  return 0;
}

std::uint64_t ToUint(const Value& v) {
  if (auto* u = std::get_if<std::uint64_t>(&v)) return *u;
  if (auto* s = std::get_if<std::string>(&v)) {
    // Parsed as unsigned first, so "18446744073709551615" survives; "-1" is refused here and wraps
    // to that same number through ToInt.
    std::uint64_t out = 0;
    auto [ptr, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
    if (ec == std::errc() && ptr == s->data() + s->size()) return out;
  }
  return static_cast<std::uint64_t>(ToInt(v));
}

double ToFloat(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v)) return static_cast<double>(*u);
  if (auto* s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
  return 0;
}

std::string ToText(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* u = std::get_if<std::uint64_t>(&v)) return std::to_string(*u);
  if (auto* d = std::get_if<double>(&v)) {
    char buf[64];
    // Gives the shortest text that reads back as the same double, 0.1 as "0.1"; no terminator is
    // written, so ptr marks the end.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, *d);
    return ec == std::errc() ? std::string(buf, ptr) : std::string();
  }
  return {};
}

Error NoRowsError() {
  return Error::Database(kNoRowsText);
}

bool IsNoRows(const Error& e) {
  return e.code() == kCodeDatabase && e.native() == 0 && e.message_key() == kNoRowsText;
}

bool IsDuplicateKey(const Error& e) {
  return e.native() == 1062;
}

bool IsTransactionConflict(int native) {
  return native == 1213 || native == 1205;
}

// Adding a number here changes commits too: RunTransaction then reports an unknown outcome, runs
// the hooks and never reruns the unit.
bool IsConnectionError(int native) {
  switch (native) {
    case 1053:  // server shutdown in progress
    case 1927:  // connection killed
    case 2002:  // cannot connect
    case 2003:
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2026:  // TLS failure
    case 2055:  // lost connection (extended)
    case 4031:  // disconnected by the server for inactivity
      return true;
    default:
      return false;
  }
}

}  // namespace fw::db
