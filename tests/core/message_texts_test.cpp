// Every key a failure of the system names (sub-keys, the message keys of coded errors, the keys
// the answer path translates) has a zh-CN and an en-US text in the catalogue, so no client reads
// a bare key. The keys are read from the sources, where each is written as a text in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "utility/i18n/i18n.h"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BRIMLET_SOURCE_DIR;

struct Named {
  std::map<std::string, std::set<std::string>> keys;  // key -> files naming it
  std::vector<std::string> indirect;                  // Sub(...) calls without a text in place
  int files = 0;
};

// The product's sources: what the server runs (the catalogue itself aside).
Named ReadSources() {
  // A sub-key, a coded error's message key and a translated key, each written in place.
  static const std::regex kKey(
      R"re((?:\.Sub|\bCoded\(\s*[0-9]+\s*,|\bT\(\s*[A-Za-z_.()]+\s*,)\s*\(?\s*"([a-z0-9_]+)")re");
  // A sub-key given by anything but a text in place.
  static const std::regex kIndirect(R"re(\.Sub\(\s*[^"\s])re");
  Named named;
  for (const char* dir : {"internal", "utility", "framework"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / dir)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string file = fs::relative(entry.path(), kRoot).string();
      if (file == "utility/i18n/i18n.cpp") continue;
      ++named.files;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string source = text.str();
      for (std::sregex_iterator it(source.begin(), source.end(), kKey), end; it != end; ++it) {
        named.keys[(*it)[1]].insert(file);
      }
      std::istringstream lines(source);
      std::string line;
      for (int number = 1; std::getline(lines, line); ++number) {
        if (std::regex_search(line, kIndirect) &&
            line.find("Sub(std::string sub)") == std::string::npos) {
          named.indirect.push_back(file + ":" + std::to_string(number) + ": " + line);
        }
      }
    }
  }
  return named;
}

// Read once for both tests.
const Named& Sources() {
  static const Named named = ReadSources();
  return named;
}

TEST(MessageTextsTest, EveryKeyTheCodeNamesHasBothTexts) {
  const Named& named = Sources();
  ASSERT_GT(named.files, 100);
  // The scan finds what it must: the sub-keys of the services and the keys of the ten values.
  ASSERT_GT(named.keys.size(), 150u);
  for (const char* known : {"book_query_failed", "server_error", "not_found", "success",
                            "sign_in_reward_detail_not_found", "category_in_use"}) {
    EXPECT_TRUE(named.keys.contains(known)) << known;
  }
  const auto& catalogue = i18n::I18n::GetInstance();
  for (const auto& [key, files] : named.keys) {
    for (const char* language : {i18n::kZhCN, i18n::kEnUS}) {
      EXPECT_TRUE(catalogue.Holds(language, key))
          << key << " has no " << language << " text (named in " << *files.begin() << ")";
    }
  }
}

// A sub-key is written where the failure is made (`ecode::Fail.Sub("...")`), never passed in
// as a variable: so the scan above sees every one.
TEST(MessageTextsTest, SubKeysAreWrittenInPlace) {
  for (const auto& line : Sources().indirect) ADD_FAILURE() << line;
}

}  // namespace
