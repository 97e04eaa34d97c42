// OpenAPI schemas of declared records, derived from the same declarations that bind them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/http/binding.h"

namespace fw::http {

// One request field as the API document shows it.
struct FieldDoc {
  std::string name;
  nlohmann::ordered_json schema;
  bool required = false;
  bool file = false;
  std::string description;
};

// Whether a route reads the caller's bearer token (`Authorization: Bearer ...`).
enum class TokenUse {
  kNone,      // never: the route answers without looking at a token
  kOptional,  // read when sent: callers without one are served as guests
  kRequired,  // the route refuses callers without one
};

// The documentation of one route: its request fields and the schema of its `data`, and what
// the application says about who may call it (Router::Describe).
struct RouteDoc {
  std::vector<FieldDoc> request;
  nlohmann::ordered_json response;  // null: data is always null
  std::string access;               // who may call the route, in a sentence; empty: not said
  TokenUse token = TokenUse::kNone;
};

namespace detail {

bool RulesRequire(std::string_view rules);

template <class T>
nlohmann::ordered_json SchemaOf();

template <Record Rec>
nlohmann::ordered_json RecordSchema() {
  nlohmann::ordered_json properties = nlohmann::ordered_json::object();
  std::apply(
      [&](const auto&... decl) {
        ((properties[decl.json] = SchemaOf<typename std::decay_t<decltype(decl)>::Type>(),
          properties[decl.json]["description"] = decl.dc),
         ...);
      },
      Rec::Fields());
  return {{"type", "object"}, {"properties", properties}};
}

template <class T>
nlohmann::ordered_json SchemaOf() {
  if constexpr (std::is_same_v<T, std::string>) {
    return {{"type", "string"}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, int>) {
    return {{"type", "integer"}, {"format", "int32"}};
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return {{"type", "integer"}, {"format", "int64"}};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return {{"type", "integer"}, {"format", "int64"}, {"minimum", 0}};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {{"type", "number"}, {"format", "double"}};
  } else if constexpr (std::is_same_v<T, std::optional<UploadFile>>) {
    return {{"type", "string"}, {"format", "binary"}};
  } else if constexpr (Record<T>) {
    return RecordSchema<T>();
  } else if constexpr (IsOptional<T>::value) {
    auto schema = SchemaOf<typename T::value_type>();
    schema["nullable"] = true;
    return schema;
  } else if constexpr (IsVector<T>::value) {
    return {{"type", "array"}, {"items", SchemaOf<typename T::value_type>()}, {"nullable", true}};
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    return {{"type", "object"}, {"additionalProperties", {{"type", "string"}}}};
  } else {
    return nlohmann::ordered_json::object();  // any JSON value
  }
}

}  // namespace detail

template <Record Req, Record Res>
RouteDoc DocumentRoute() {
  RouteDoc doc;
  std::apply(
      [&](const auto&... decl) {
        ((doc.request.push_back(FieldDoc{
             decl.json, detail::SchemaOf<typename std::decay_t<decltype(decl)>::Type>(),
             detail::RulesRequire(decl.rules),
             std::is_same_v<typename std::decay_t<decltype(decl)>::Type, std::optional<UploadFile>>,
             decl.dc})),
         ...);
      },
      Req::Fields());
  if constexpr (std::tuple_size_v<decltype(Res::Fields())> != 0) {
    doc.response = detail::RecordSchema<Res>();
  }
  return doc;
}

}  // namespace fw::http
