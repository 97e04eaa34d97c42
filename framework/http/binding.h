// Binding of request parameters into declared request records, and the validation rules.
//
// A record declares its fields once, through a static Fields() returning a tuple of FieldDecl
// (framework/core/fields.h); the same declarations drive binding, validation, the JSON answer
// (framework/http/json_writer.h) and the API document.
//
// A parameter's value as sent may be nested arbitrarily deep; nothing here walks or renders a
// list or object value recursively, so no depth of nesting can exhaust a worker's stack.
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
#include "framework/core/fields.h"
#include "framework/core/request.h"
#include "framework/core/traits.h"

namespace fw::http {

// The field declarations (framework/core/fields.h), under the names the route declarations use.
using fw::Field;
using fw::FieldDecl;
using fw::Record;

namespace detail {

// Conversion of one parameter as sent into a field; an error text when it cannot be converted
// (it names a list or object value by its kind and size only, and quotes at most the start of
// a text). A JSON null leaves the field at its zero value.
Status Convert(const nlohmann::json& value, std::string& out);
Status Convert(const nlohmann::json& value, int& out);
Status Convert(const nlohmann::json& value, std::int64_t& out);
Status Convert(const nlohmann::json& value, std::uint64_t& out);
Status Convert(const nlohmann::json& value, double& out);
Status Convert(const nlohmann::json& value, bool& out);
Status Convert(const nlohmann::json& value, std::vector<std::int64_t>& out);
Status Convert(const nlohmann::json& value, std::vector<std::string>& out);

// A list of objects, each bound into a record by the record's own fields (no rules apply
// inside the objects). A JSON null leaves the list empty.
template <Record Rec>
Status Convert(const nlohmann::json& value, std::vector<Rec>& out) {
  if (value.is_null()) return Ok();
  if (!value.is_array()) return Fail(Error::Validation("expected a list of objects"));
  std::vector<Rec> list;
  list.reserve(value.size());
  for (const nlohmann::json& item : value) {
    if (!item.is_object()) return Fail(Error::Validation("expected a list of objects"));
    Rec rec{};
    Status status = Ok();
    std::apply(
        [&](const auto&... decl) {
          ((status = !status ? status : [&]() -> Status {
             const auto member = item.find(decl.json);
             if (member == item.end()) return Ok();
             if (auto converted = Convert(*member, rec.*decl.member); !converted) {
               return Fail(
                   Error::Validation(std::string(decl.json) + ": " + converted.error().Message()));
             }
             return Ok();
           }()),
           ...);
        },
        Rec::Fields());
    if (!status) return status;
    list.push_back(std::move(rec));
  }
  out = std::move(list);
  return Ok();
}

// Runs the rules of one field on the parameters as sent. `in:` and `same:` compare the texts of
// scalar values (a string as is, a number or boolean as its JSON text); a list or object has no
// such text, so it is never listed and never the same as another value. A file field (`file_field`)
// is judged on whether a file part of that name arrived (`has_file`), not on text parameters.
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

}  // namespace fw::http
