// The utilities sit below the application layers: nothing in utility/ includes a header of
// internal/ (the policy start-up gets its stored rows handed in, see internal/cmd/policy_store).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(PolicyLayerTest, UtilitiesIncludeNothingFromInternal) {
  const std::filesystem::path root = std::filesystem::path(BRIMLET_SOURCE_DIR) / "utility";
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.rfind("#include", 0) != 0) continue;
      EXPECT_EQ(line.find("\"internal/"), std::string::npos)
          << entry.path().string() << ":" << number << ": " << line;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
