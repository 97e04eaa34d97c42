// The streaming JSON writer of answers: texts, numbers and declared records written straight
// into an output buffer, with no intermediate JSON tree.
//
// The bytes are those nlohmann json's dump(-1, ' ', false, error_handler_t::replace) gives for
// the same values, which is how answers were always written: UTF-8 passes through, each invalid
// UTF-8 sequence becomes U+FFFD, control characters are escaped as \b \f \n \r \t or \u00xx
// (lower-case hex), doubles take nlohmann's shortest round-trip form (4.5, 5.0, 1e+20, 1e-05)
// and NaN or infinity reads null.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/fields.h"
#include "framework/core/request.h"
#include "framework/core/traits.h"

namespace fw::http {

// Each appends one JSON value at the end of `out`.
void WriteString(std::string& out, std::string_view text);  // quoted and escaped
void WriteInt(std::string& out, std::int64_t value);
void WriteUint(std::string& out, std::uint64_t value);
void WriteDouble(std::string& out, double value);
inline void WriteBool(std::string& out, bool value) {
  out.append(value ? "true" : "false");
}
inline void WriteNull(std::string& out) {
  out.append("null");
}
// A JSON value the server built itself (never a client's value: its writing recurses).
void WriteJson(std::string& out, const nlohmann::ordered_json& value);
void WriteJson(std::string& out, const nlohmann::json& value);

namespace detail {

template <class T>
struct IsTextMap : std::false_type {};
template <class V, class C, class A>
struct IsTextMap<std::map<std::string, V, C, A>> : std::true_type {};

// A record whose Fields() is empty (its answer is data null).
template <class T>
constexpr bool DeclaresNoFields() {
  if constexpr (Record<T>) {
    return std::tuple_size_v<decltype(T::Fields())> == 0;
  } else {
    return false;
  }
}

}  // namespace detail

template <class T>
void WriteValue(std::string& out, const T& value);

// A record as a JSON object with its keys in declared order.
template <Record Rec>
void WriteRecord(std::string& out, const Rec& rec) {
  out.push_back('{');
  std::size_t index = 0;
  std::apply(
      [&](const auto&... decl) {
        ((index++ == 0 ? void() : out.push_back(','), WriteString(out, decl.json),
          out.push_back(':'), WriteValue(out, rec.*decl.member)),
         ...);
      },
      Rec::Fields());
  out.push_back('}');
}

// Lists are sent as null when empty (a list without rows reads as null to the clients); an
// unset optional is null; a map is an object in key order.
template <class T>
void WriteValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json> || std::is_same_v<T, nlohmann::json>) {
    WriteJson(out, value);
  } else if constexpr (Record<T>) {
    WriteRecord(out, value);
  } else if constexpr (fw::IsOptional<T>::value) {
    if (value) {
      WriteValue(out, *value);
    } else {
      WriteNull(out);
    }
  } else if constexpr (fw::IsVector<T>::value) {
    if (value.empty()) {
      WriteNull(out);
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      WriteValue(out, item);
    }
    out.push_back(']');
  } else if constexpr (detail::IsTextMap<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out.push_back(',');
      first = false;
      WriteString(out, key);
      out.push_back(':');
      WriteValue(out, item);
    }
    out.push_back('}');
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    WriteString(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    WriteBool(out, value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    WriteInt(out, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_integral_v<T>) {
    WriteUint(out, static_cast<std::uint64_t>(value));
  } else {
    static_assert(std::is_floating_point_v<T>,
                  "a response member must be a text, number, boolean, list, map, optional, "
                  "JSON value or a record with static Fields()");
    WriteDouble(out, static_cast<double>(value));
  }
}

// The `data` of the envelope for a handler's answer: a writer that owns the value and writes it
// into the body when the envelope is written. A record that declares no fields gives no data
// (null).
template <class T>
DataWriter DataOf(T value) {
  if constexpr (detail::DeclaresNoFields<T>()) {
    return DataWriter();
  } else {
    return [held = std::move(value)](std::string& out) { WriteValue(out, held); };
  }
}

}  // namespace fw::http
