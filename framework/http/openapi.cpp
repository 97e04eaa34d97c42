/*
 * Walks the router's table, turns each route into an OpenAPI operation and adds the info and
 * security sections around them. A route's segments give the path parameters, its request fields
 * the query parameters or the body, and its response schema the envelope. Everything is copied
 * during the call, so access notes, token uses and the introduction must be set on the router
 * beforehand. The ordered JSON type keeps insertion order, so paths come out in declaration order.
 */
#include "framework/http/openapi.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace fw::http {
namespace {

using nlohmann::ordered_json;

// Names the scheme under `components` and in the operations' `security`; both must use the same
// key or the requirement refers to nothing.
constexpr const char* kBearer = "bearerAuth";

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Segments keep their braces, so the name is wrapped before comparing: "id" is found as the whole
// segment "{id}".
bool IsPathParam(const Route& route, const std::string& name) {
  const std::string marker = "{" + name + "}";
  return std::find(route.segments.begin(), route.segments.end(), marker) != route.segments.end();
}

// A null `data` becomes a schema holding just `nullable`; any other schema is copied and marked
// nullable, leaving the route's own unchanged.
ordered_json Envelope(const ordered_json& data) {
  ordered_json data_schema = data.is_null() ? ordered_json{{"nullable", true}} : data;
  if (!data.is_null()) data_schema["nullable"] = true;
  return {
      {"type", "object"},
      {"properties",
       {{"code", {{"type", "integer"}, {"description", "0 on success, else the error code"}}},
        {"message", {{"type", "string"}, {"description", "the outcome in the caller's language"}}},
        {"data", data_schema}}}};
}

ordered_json Operation(const Route& route) {
  ordered_json op = ordered_json::object();
  op["tags"] = ordered_json::array({route.meta.tags ? route.meta.tags : ""});
  op["summary"] = route.meta.summary ? route.meta.summary : "";
  if (!route.doc.access.empty()) op["description"] = route.doc.access;
  switch (route.doc.token) {
    case TokenUse::kNone:
      op["security"] = ordered_json::array();
      break;
    case TokenUse::kOptional:  // an empty requirement: the call may also go without a token
      op["security"] =
          ordered_json::array({ordered_json::object(), {{kBearer, ordered_json::array()}}});
      break;
    case TokenUse::kRequired:
      op["security"] = ordered_json::array({{{kBearer, ordered_json::array()}}});
      break;
  }
  ordered_json parameters = ordered_json::array();
  for (const std::string& segment : route.segments) {
    if (segment.size() > 2 && segment.front() == '{' && segment.back() == '}') {
      parameters.push_back({{"name", segment.substr(1, segment.size() - 2)},
                            {"in", "path"},
                            {"required", true},
                            {"schema", {{"type", "string"}}}});
    }
  }
  // The method was upper-cased when the route was added, so these exact comparisons hold. Fields
  // of GET and DELETE become query parameters, those of other methods body properties.
  const bool in_query = route.method == "GET" || route.method == "DELETE";
  const bool has_file = std::any_of(route.doc.request.begin(), route.doc.request.end(),
                                    [](const FieldDoc& f) { return f.file; });
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  for (const FieldDoc& field : route.doc.request) {
    // The loop over the segments has already listed this name, and a second entry would declare it
    // twice.
    if (IsPathParam(route, field.name)) continue;
    if (in_query) {
      parameters.push_back({{"name", field.name},
                            {"in", "query"},
                            {"required", field.required},
                            {"description", field.description},
                            {"schema", field.schema}});
    } else {
      ordered_json schema = field.schema;
      schema["description"] = field.description;
      properties[field.name] = std::move(schema);
      // JSON Schema lists required names on the enclosing object rather than on each property,
      // hence the separate array.
      if (field.required) required.push_back(field.name);
    }
  }
  if (!parameters.empty()) op["parameters"] = std::move(parameters);
  if (!in_query && !properties.empty()) {
    ordered_json schema = {{"type", "object"}, {"properties", properties}};
    if (!required.empty()) schema["required"] = required;
    ordered_json content = ordered_json::object();
    // A single file field makes the whole body multipart; otherwise the same schema is offered for
    // both body types that BuildParams reads.
    if (has_file) {
      content["multipart/form-data"] = {{"schema", schema}};
    } else {
      content["application/json"] = {{"schema", schema}};
      content["application/x-www-form-urlencoded"] = {{"schema", schema}};
    }
    op["requestBody"] = {{"content", content}};
  }
  op["responses"] = {
      {"200",
       {{"description", "the envelope"},
        {"content", {{"application/json", {{"schema", Envelope(route.doc.response)}}}}}}}};
  return op;
}

}  // namespace

ordered_json OpenApiDocument(const Router& router) {
  ordered_json paths = ordered_json::object();
  for (const Route& route : router.routes()) {
    // Indexing creates the path's object on first use, so GET and POST declared with the same path
    // string share one entry. OpenAPI wants the method key in lower case.
    paths[route.meta.path][Lower(route.method)] = Operation(route);
  }
  ordered_json info = {{"title", "brimlet"}, {"version", "1.0.0"}};
  if (!router.introduction().empty()) info["description"] = router.introduction();
  ordered_json bearer = {{"type", "http"},
                         {"scheme", "bearer"},
                         {"bearerFormat", "JWT"},
                         {"description",
                          "the token a sign-in route answers, sent as "
                          "`Authorization: Bearer <token>`"}};
  return {{"openapi", "3.0.3"},
          {"info", std::move(info)},
          {"components", {{"securitySchemes", {{kBearer, std::move(bearer)}}}}},
          {"paths", paths}};
}

}  // namespace fw::http
