// Model file format.
//
// The file is made of sections. A section starts with its name in brackets on a line of its own
// and holds one assignment `name = value`. Lines starting with "#" are comments; blank lines
// and spaces around names and values are ignored. Exactly these five sections, each once, in
// any order:
//
//   [request_definition]   r = role, path, method
//   [policy_definition]    p = role, path, method, description
//   [role_definition]      g = _, _
//   [policy_effect]        e = some(where (p.eft == allow))
//   [matchers]             m = g(r.role, p.role) && pathMatch(r.path, p.path) && r.method ==
//   p.method
//
// Field lists are compared field by field; the effect and the matcher are compared with all
// blanks removed. Meaning: a request (role, path, method) is allowed when some policy rule
// matches it; a rule matches when the request's role is the rule's role or inherits it through
// grouping rules (g = inheriting role, inherited role), the request's path matches the rule's
// path pattern (literal text; a `*` segment matches any one non-empty path segment), and the
// methods are equal. The description takes no part in matching.
#include "utility/policy/model.h"
#include "framework/core/text.h"

#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace policy {
namespace {

struct Expected {
  const char* section;
  const char* key;
  const char* value;
  bool is_list;  // a comma-separated field list (else an expression)
};

constexpr Expected kExpected[] = {
    {"request_definition", "r", "role, path, method", true},
    {"policy_definition", "p", "role, path, method, description", true},
    {"role_definition", "g", "_, _", true},
    {"policy_effect", "e", "some(where (p.eft == allow))", false},
    {"matchers", "m", "g(r.role, p.role) && pathMatch(r.path, p.path) && r.method == p.method",
     false},
};

fw::Error ModelError(const std::string& what) {
  return fw::Error::Internal("permission model: " + what);
}

std::vector<std::string> SplitFields(std::string_view value) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = value.find(',', start);
    fields.emplace_back(fw::Trim(value.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r') out += c;
  }
  return out;
}

}  // namespace

fw::Result<Model> ParseModel(std::string_view text) {
  // section -> (key, value, line number)
  struct Entry {
    std::string key;
    std::string value;
    int line = 0;
  };
  std::map<std::string, std::vector<Entry>, std::less<>> sections;
  std::string current;
  int number = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    const std::string_view raw =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    ++number;
    const std::string_view line = fw::Trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        return fw::Fail(ModelError("line " + std::to_string(number) + ": unclosed section name"));
      }
      current = std::string(fw::Trim(line.substr(1, line.size() - 2)));
      bool known = false;
      for (const auto& e : kExpected) known = known || current == e.section;
      if (!known) return fw::Fail(ModelError("unknown section [" + current + "]"));
      if (sections.contains(current)) {
        return fw::Fail(ModelError("section [" + current + "] appears twice"));
      }
      sections[current];
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
      return fw::Fail(ModelError("line " + std::to_string(number) + ": expected `name = value`"));
    }
    if (current.empty()) {
      return fw::Fail(
          ModelError("line " + std::to_string(number) + ": assignment outside a section"));
    }
    sections[current].push_back({std::string(fw::Trim(line.substr(0, eq))),
                                 std::string(fw::Trim(line.substr(eq + 1))), number});
  }

  Model model;
  for (const auto& e : kExpected) {
    const auto it = sections.find(e.section);
    if (it == sections.end()) {
      return fw::Fail(ModelError(std::string("missing section [") + e.section + "]"));
    }
    const auto& entries = it->second;
    const std::string want = std::string("`") + e.key + " = " + e.value + "`";
    if (entries.size() != 1 || entries[0].key != e.key) {
      return fw::Fail(
          ModelError(std::string("section [") + e.section + "] must hold exactly " + want));
    }
    const std::string& value = entries[0].value;
    bool same = e.is_list ? SplitFields(value) == SplitFields(e.value)
                          : WithoutBlanks(value) == WithoutBlanks(e.value);
    if (!same) {
      return fw::Fail(ModelError(std::string("[") + e.section + "] must state " + want +
                                 ", found `" + value + "`"));
    }
    const std::string_view section = e.section;
    if (section == "request_definition") model.request = SplitFields(value);
    if (section == "policy_definition") model.policy = SplitFields(value);
    if (section == "role_definition") model.grouping = SplitFields(value);
    if (section == "policy_effect") model.effect = value;
    if (section == "matchers") model.matcher = value;
  }
  return model;
}

fw::Result<Model> LoadModel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fw::Fail(ModelError("cannot read the file " + path));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fw::Fail(ModelError("cannot read the file " + path));
  return ParseModel(text.str());
}

}  // namespace policy
