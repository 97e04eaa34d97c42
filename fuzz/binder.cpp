// Query strings, JSON bodies and URL-encoded bodies into a declared record.
//
// Input: the first byte picks the form (query, JSON, URL-encoded, or a Content-Type of the
// input's own up to its first newline); the rest is the query or body text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/core/text.h"
#include "framework/http/request_builder.h"
#include "fuzz/drivers.h"
#include "fuzz/record.h"

namespace fuzz {
namespace {

// Depth of a parsed document (the outermost value is level 1), without recursion.
std::size_t Depth(const nlohmann::json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&root, 1}};
  while (!stack.empty()) {
    auto [value, level] = stack.back();
    stack.pop_back();
    if (!value->is_structured()) continue;
    deepest = std::max(deepest, level);
    for (const auto& child : *value) stack.emplace_back(&child, level + 1);
  }
  return deepest;
}

void CheckLogText(std::string_view text) {
  const std::string safe = fw::LogText(text);
  for (const unsigned char c : safe) {
    Check(c >= 0x20 && c != 0x7f, "log text holds no control character");
  }
}

}  // namespace

int FuzzBinder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned form = data[0] % 4;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  fw::Request request;
  request.method = "POST";
  std::string content_type;
  switch (form) {
    case 0:
      request.raw_query = std::string(text);
      break;
    case 1:
      content_type = "application/json";
      break;
    case 2:
      content_type = "application/x-www-form-urlencoded";
      break;
    default: {
      const auto newline = text.find('\n');
      content_type = std::string(text.substr(0, newline));
      text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
      break;
    }
  }
  if (form != 0) {
    request.headers.Add("Content-Type", content_type);
    request.body = std::string(text);
  }

  // The pieces on their own.
  const std::string decoded = fw::http::PercentDecode(text, form != 1);
  Check(decoded.size() <= text.size(), "decoding never lengthens the text");
  const nlohmann::json form_params = fw::http::ParseUrlEncoded(text);
  Check(form_params.is_object(), "a form is an object of parameters");
  CheckLogText(text);
  (void)fw::http::MediaType(content_type);
  constexpr std::size_t kDepth = 8;
  if (fw::http::JsonDepthWithin(text, kDepth)) {
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) Check(Depth(parsed) <= kDepth, "the depth bound holds");
  }

  // The whole way into a record, with a path parameter that must win.
  fw::http::BodyRules rules;
  rules.max_json_depth = kDepth;
  fw::http::BuildParams(request, {{"name", "from-path"}}, rules);
  Check(request.params.is_object(), "parameters are an object");
  if (!request.body_error) {
    Check(request.params.value("name", "") == "from-path", "the path parameter wins");
  }
  BindAndCheck(request);
  return 0;
}

}  // namespace fuzz
