// The records of the model layer declare their fields through framework/core/fields.h alone:
// no header they reach, directly or through others, belongs to the HTTP framework.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BRIMLET_SOURCE_DIR;

// The project headers that `file` (relative to the source root) includes with quotes.
std::vector<std::string> QuotedIncludes(const std::string& file) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> found;
  std::ifstream in(kRoot / file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, kInclude)) found.push_back(match[1]);
  }
  return found;
}

// Every project header reachable from `start`, each with the header that included it.
std::vector<std::pair<std::string, std::string>> Reachable(const std::string& start) {
  std::vector<std::pair<std::string, std::string>> reached;
  std::set<std::string> seen{start};
  std::vector<std::string> todo{start};
  while (!todo.empty()) {
    const std::string file = todo.back();
    todo.pop_back();
    for (const std::string& included : QuotedIncludes(file)) {
      if (!fs::exists(kRoot / included) || !seen.insert(included).second) continue;
      reached.emplace_back(included, file);
      todo.push_back(included);
    }
  }
  return reached;
}

TEST(ModelHeadersTest, ModelRecordsReachNoHttpHeader) {
  int headers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / "internal/model")) {
    if (entry.path().extension() != ".h") continue;
    ++headers;
    const std::string header = fs::relative(entry.path(), kRoot).string();
    for (const auto& [reached, from] : Reachable(header)) {
      EXPECT_FALSE(reached.starts_with("framework/http/"))
          << header << " reaches " << reached << " (included by " << from << ")";
    }
  }
  EXPECT_GT(headers, 0);
}

TEST(ModelHeadersTest, FieldDeclarationsIncludeNothingOfTheProject) {
  EXPECT_TRUE(QuotedIncludes("framework/core/fields.h").empty());
}

}  // namespace
