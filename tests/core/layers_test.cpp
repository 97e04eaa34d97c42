// Includes point down the layers only: no folder includes a header of a layer above it (the
// model does not reach data access, the services neither controllers nor HTTP, the framework
// nothing of the product), and the HTTP and database parts of the framework stay apart.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BRIMLET_SOURCE_DIR;

struct Layer {
  const char* folder;
  std::vector<const char*> above;  // folders it must not include from
};

// Bottom up; `above` lists what is higher than the folder (or beside it and kept apart).
const std::vector<Layer> kLayers = {
    {"framework/", {"utility/", "internal/", "api/"}},
    {"framework/http/", {"framework/db/", "framework/redis/"}},
    {"framework/db/", {"framework/http/", "framework/redis/"}},
    {"utility/", {"internal/", "api/"}},
    {"internal/consts/",
     {"internal/model/", "internal/dao/", "internal/service/", "internal/logic/",
      "internal/controller/", "internal/middleware/", "internal/cmd/", "api/"}},
    {"internal/model/",
     {"internal/dao/", "internal/service/", "internal/logic/", "internal/controller/",
      "internal/middleware/", "internal/cmd/", "api/", "framework/http/"}},
    {"internal/dao/",
     {"internal/service/", "internal/logic/", "internal/controller/", "internal/middleware/",
      "internal/cmd/", "api/", "framework/http/"}},
    {"internal/service/",
     {"internal/dao/", "internal/logic/", "internal/controller/", "internal/middleware/",
      "internal/cmd/", "api/", "framework/http/"}},
    {"internal/logic/",
     {"internal/controller/", "internal/middleware/", "internal/cmd/", "api/", "framework/http/"}},
    {"api/",
     {"internal/dao/", "internal/service/", "internal/logic/", "internal/controller/",
      "internal/middleware/", "internal/cmd/"}},
    {"internal/controller/",
     {"internal/dao/", "internal/logic/", "internal/middleware/", "internal/cmd/"}},
    {"internal/middleware/",
     {"internal/dao/", "internal/logic/", "internal/controller/", "internal/cmd/", "api/"}},
};

TEST(LayersTest, IncludesPointDownOnly) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  int files = 0;
  for (const char* top : {"framework", "utility", "internal", "api"}) {
    for (const auto& entry : fs::recursive_directory_iterator(kRoot / top)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      ++files;
      const std::string file = fs::relative(entry.path(), kRoot).string();
      std::ifstream in(entry.path());
      std::string line;
      std::smatch match;
      for (int number = 1; std::getline(in, line); ++number) {
        if (!std::regex_search(line, match, kInclude)) continue;
        const std::string included = match[1];
        for (const Layer& layer : kLayers) {
          if (!file.starts_with(layer.folder)) continue;
          for (const char* above : layer.above) {
            EXPECT_FALSE(included.starts_with(above))
                << file << ":" << number << " includes " << included << ", above " << layer.folder;
          }
        }
      }
    }
  }
  EXPECT_GT(files, 300);
}

}  // namespace
