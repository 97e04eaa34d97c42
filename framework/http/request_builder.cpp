/*
 * Turns a request's raw query, headers and body into one JSON object of parameters. BuildParams
 * starts from the query, then lays the body, the form fields and the path values over it, so a
 * later source replaces an earlier one of the same name. Inside a single query or form, AddParam
 * collects repeats into a list instead. A JSON body has its nesting measured before it is parsed,
 * and a failure is recorded on the request while the other parameters are still filled in.
 */
#include "framework/http/request_builder.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "framework/core/text.h"

namespace fw::http {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Replaces whole values: a list already in `into` is dropped, not extended, when `from` has the
// same key.
void Merge(nlohmann::json& into, nlohmann::json from) {
  for (auto& [key, value] : from.items()) into[key] = std::move(value);
}

}  // namespace

std::string PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = HexValue(text[i + 1]);
      const int lo = HexValue(text[i + 2]);
      // Both digits must be valid, so "%zz" is copied as sent. The `continue` keeps a decoded
      // "%2B" a plus, since only a literal '+' reaches the space rule below.
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

void AddParam(nlohmann::json& params, const std::string& key, nlohmann::json value) {
  auto found = params.find(key);
  if (found == params.end()) {
    params[key] = std::move(value);
  } else if (found->is_array()) {
    found->push_back(std::move(value));
  } else {
    // A second value turns a scalar into a list: "1" then "2" gives ["1","2"], and a third takes
    // the branch above.
    nlohmann::json list = nlohmann::json::array({std::move(*found), std::move(value)});
    *found = std::move(list);
  }
}

nlohmann::json ParseUrlEncoded(std::string_view text) {
  nlohmann::json params = nlohmann::json::object();
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view pair = text.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Decoding follows the split, so "%26" inside a value cannot separate pairs. Without '=', `eq`
    // is npos and the whole pair becomes the key.
    std::string key = PercentDecode(pair.substr(0, eq), true);
    std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
    // "ids[]=1&ids[]=2" is the usual spelling of a list in forms.
    if (key.size() > 2 && key.ends_with("[]")) key.resize(key.size() - 2);
    if (key.empty()) continue;
    AddParam(params, key, std::move(value));
  }
  return params;
}

bool JsonDepthWithin(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false;
  // With max_depth 2, "[[1],[2]]" passes because the depth falls back to 1 between the inner
  // lists, while "[[[" fails at its third bracket. Brackets inside strings do not count.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The check for a depth above zero keeps a stray closing bracket from wrapping the unsigned
      // count.
      --depth;
    }
  }
  return true;
}

std::string MediaType(std::string_view content_type) {
  return Lower(
      TrimBlanks(content_type.substr(0, std::min(content_type.find(';'), content_type.size()))));
}

void BuildParams(Request& request, const std::vector<std::pair<std::string, std::string>>& path,
                 const BodyRules& rules, nlohmann::json form_fields) {
  nlohmann::json params = ParseUrlEncoded(request.raw_query);

  const std::string media = MediaType(request.headers.Get("Content-Type"));
  const std::string_view body = request.body;
  if (media == "application/json" || media.ends_with("+json") ||
      (media.empty() && TrimBlanks(body).starts_with("{"))) {
    if (!TrimBlanks(body).empty()) {
      if (!JsonDepthWithin(body, rules.max_json_depth)) {
        request.body_error = "JSON nested deeper than " + std::to_string(rules.max_json_depth);
      } else {
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        if (parsed.is_discarded()) {
          request.body_error = "malformed JSON";
        } else if (parsed.is_object()) {
          // A top-level array or scalar has no names to merge, so it adds no parameters and sets
          // no error.
          Merge(params, std::move(parsed));
        }
      }
    }
  } else if (media == "application/x-www-form-urlencoded") {
    Merge(params, ParseUrlEncoded(body));
  }
  if (form_fields.is_object()) Merge(params, std::move(form_fields));
  for (const auto& [name, value] : path) params[name] = value;  // already decoded
  request.params = std::move(params);
}

}  // namespace fw::http
