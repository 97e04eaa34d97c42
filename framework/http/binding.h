// Binding of request parameters into declared request records, the validation rules, and the
// conversion of response records into JSON.
//
// A record declares its fields once, through a static Fields() returning a tuple of FieldDecl;
// the same declarations drive binding, validation, the JSON answer and the API document.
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

#include "framework/core/error.h"
#include "framework/core/request.h"

namespace fw::http {

// One field of a record: its JSON key, the member it fills, its validation rules ("required",
// "required#wording", "in:a,b", "same:field", joined by "|") and its description.
template <class Rec, class T>
struct FieldDecl {
  using Record = Rec;
  using Type = T;
  const char* json;
  T Rec::*member;
  const char* rules;
  const char* dc;
};

template <class Rec, class T>
constexpr FieldDecl<Rec, T> Field(const char* json, T Rec::*member, const char* rules,
                                  const char* dc) {
  return FieldDecl<Rec, T>{json, member, rules, dc};
}

// A record: a type with a static Fields() declaration.
template <class T>
concept Record = requires {
  T::Fields();
};

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Conversion of one parameter as sent into a field; an error text when it cannot be converted.
// A JSON null leaves the field at its zero value.
Status Convert(const nlohmann::json& value, std::string& out);
Status Convert(const nlohmann::json& value, int& out);
Status Convert(const nlohmann::json& value, std::int64_t& out);
Status Convert(const nlohmann::json& value, std::uint64_t& out);
Status Convert(const nlohmann::json& value, double& out);
Status Convert(const nlohmann::json& value, bool& out);
Status Convert(const nlohmann::json& value, std::vector<std::int64_t>& out);
Status Convert(const nlohmann::json& value, std::vector<std::string>& out);

// Runs the rules of one field on the parameters as sent. A file field (`file_field`) is judged
// on whether a file part of that name arrived (`has_file`), not on text parameters.
Status Validate(const Request& request, std::string_view json, std::string_view rules,
                bool file_field = false, bool has_file = false);

const UploadFile* FindFile(const Request& request, std::string_view field);

template <class Rec, class T>
Status BindField(const Request& request, const FieldDecl<Rec, T>& decl, Rec& rec) {
  if constexpr (std::is_same_v<T, std::optional<UploadFile>>) {
    const UploadFile* file = FindFile(request, decl.json);
    FW_TRY(Validate(request, decl.json, decl.rules, true, file != nullptr));
    if (file != nullptr) rec.*decl.member = *file;
    return Ok();
  } else {
    FW_TRY(Validate(request, decl.json, decl.rules));
    const auto found = request.params.find(decl.json);
    if (found == request.params.end()) return Ok();
    if (auto converted = Convert(*found, rec.*decl.member); !converted) {
      return Fail(Error::Validation(std::string("field ") + decl.json + ": " +
                                    converted.error().Message()));
    }
    return Ok();
  }
}

}  // namespace detail

// Builds a request record from the request's parameters, path parameters and files, after
// running its validation rules. Every failure is a validation error (code 51).
template <Record Rec>
Result<Rec> BindRecord(const Request& request) {
  if (request.body_error) return Fail(Error::Validation("request body: " + *request.body_error));
  Rec rec{};
  Status status = Ok();
  std::apply(
      [&](const auto&... decl) {
        // Stops at the first failing field.
        ((status = status ? detail::BindField(request, decl, rec) : status), ...);
      },
      Rec::Fields());
  if (!status) return Fail(status.error());
  return rec;
}

// ---- Response records to JSON -------------------------------------------------------------

template <class T>
nlohmann::ordered_json ValueToJson(const T& value);

// A record as a JSON object with its keys in declared order.
template <Record Rec>
nlohmann::ordered_json ToJson(const Rec& rec) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  std::apply([&](const auto&... decl) { ((out[decl.json] = ValueToJson(rec.*decl.member)), ...); },
             Rec::Fields());
  return out;
}

// Lists are sent as null when empty (a list without rows reads as null to the clients).
template <class T>
nlohmann::ordered_json ValueToJson(const T& value) {
  if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return value;
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    return nlohmann::ordered_json::parse(value.dump());
  } else if constexpr (Record<T>) {
    return ToJson(value);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!value) return nullptr;
    return ValueToJson(*value);
  } else if constexpr (detail::IsVector<T>::value) {
    if (value.empty()) return nullptr;
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& item : value) out.push_back(ValueToJson(item));
    return out;
  } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [key, item] : value) out[key] = item;
    return out;
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>,
                  "a response member must be a text, number, boolean, list, map, optional, "
                  "JSON value or a record with static Fields()");
    return nlohmann::ordered_json(value);
  }
}

// The `data` of the envelope for a response record: null for a record that declares no fields.
template <Record Rec>
nlohmann::ordered_json ToData(const Rec& rec) {
  if constexpr (std::tuple_size_v<decltype(Rec::Fields())> == 0) {
    return nullptr;
  } else {
    return ToJson(rec);
  }
}

}  // namespace fw::http
