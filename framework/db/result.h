// What a statement produces, read without intermediate values: the rows of a SELECT are handed,
// one at a time, to a callback that sees the columns in the statement's own fetch buffers.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "framework/db/value.h"

namespace fw::db {

struct Statement;  // a prepared statement with its buffers (database.cpp)

// One column of the current result row, in the fetch buffer that its prepared statement keeps
// from one execution to the next. Valid only while the row callback runs.
class ResultColumn {
 public:
  [[nodiscard]] bool null() const { return is_null_ != 0; }
  // Typed reads; NULL reads as 0 / empty text, text is parsed as a number (DECIMAL arrives as
  // text), numbers are rendered as text.
  [[nodiscard]] std::int64_t Int() const;
  [[nodiscard]] std::uint64_t Uint() const;
  [[nodiscard]] double Float() const;
  void AssignText(std::string& out) const;
  [[nodiscard]] std::string Text() const {
    std::string out;
    AssignText(out);
    return out;
  }
  // The column as a generic value (for tools and tests; records read the typed members).
  [[nodiscard]] Value value() const {
    if (null()) return {};
    if (kind_ == Kind::kInteger) return is_unsigned_ ? Value(Uint()) : Value(Int());
    if (kind_ == Kind::kDouble) return real_;
    return Text();
  }

 private:
  friend struct Statement;
  enum class Kind : std::uint8_t { kInteger, kDouble, kText };

  [[nodiscard]] std::string_view text() const {
    return {text_.data(), std::min<std::size_t>(length_, text_.size())};
  }

  Kind kind_ = Kind::kText;
  bool is_unsigned_ = false;
  std::int64_t integer_ = 0;
  double real_ = 0;
  std::vector<char> text_;
  std::size_t initial_capacity_ = 0;
  unsigned long length_ = 0;
  char is_null_ = 0;  // the driver's my_bool
  char error_ = 0;
};

using RowView = std::span<const ResultColumn>;

// A non-owning reference to a callable taking each row; the callable outlives the call it is
// passed to.
class RowHandler {
 public:
  RowHandler() = default;
  template <class F>
  requires(!std::is_same_v<std::decay_t<F>, RowHandler> && std::is_invocable_v<F&, RowView>)
      RowHandler(F&& f)  // NOLINT(google-explicit-constructor): passed as a lambda
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, RowView row) { (*static_cast<std::remove_reference_t<F>*>(o))(row); }) {}

  explicit operator bool() const { return call_ != nullptr; }
  void operator()(RowView row) const { call_(object_, row); }

 private:
  void* object_ = nullptr;
  void (*call_)(void*, RowView) = nullptr;
};

// The outcome of one statement: rows seen by the callback, or rows changed and the id assigned.
// Affected rows count changed rows (an UPDATE writing the values already there counts 0).
struct Outcome {
  std::uint64_t rows = 0;
  std::uint64_t affected = 0;
  std::int64_t insert_id = 0;
};

inline std::int64_t ResultColumn::Int() const {
  if (null()) return 0;
  switch (kind_) {
    case Kind::kInteger:
      return integer_;
    case Kind::kDouble:
      return static_cast<std::int64_t>(real_);
    case Kind::kText: {
      const std::string_view s = text();
      std::int64_t out = 0;
      auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
      if (ec == std::errc() && ptr == s.data() + s.size()) return out;
      double d = 0;
      std::from_chars(s.data(), s.data() + s.size(), d);
      return static_cast<std::int64_t>(d);
    }
  }
  return 0;
}

inline std::uint64_t ResultColumn::Uint() const {
  if (!null() && kind_ == Kind::kText) {
    const std::string_view s = text();
    std::uint64_t out = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec == std::errc() && ptr == s.data() + s.size()) return out;
  }
  return static_cast<std::uint64_t>(Int());
}

inline double ResultColumn::Float() const {
  if (null()) return 0;
  switch (kind_) {
    case Kind::kInteger:
      return is_unsigned_ ? static_cast<double>(static_cast<std::uint64_t>(integer_))
                          : static_cast<double>(integer_);
    case Kind::kDouble:
      return real_;
    case Kind::kText: {
      const std::string_view s = text();
      double d = 0;
      std::from_chars(s.data(), s.data() + s.size(), d);
      return d;
    }
  }
  return 0;
}

inline void ResultColumn::AssignText(std::string& out) const {
  if (null()) {
    out.clear();
    return;
  }
  switch (kind_) {
    case Kind::kText:
      out.assign(text());
      return;
    case Kind::kInteger:
      out = is_unsigned_ ? std::to_string(static_cast<std::uint64_t>(integer_))
                         : std::to_string(integer_);
      return;
    case Kind::kDouble: {
      char buf[64];
      auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, real_);
      out.assign(buf, ec == std::errc() ? ptr : buf);
      return;
    }
  }
}

}  // namespace fw::db
