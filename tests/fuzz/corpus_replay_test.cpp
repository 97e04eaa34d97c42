// Every committed corpus input of every fuzz driver, replayed through the driver under the test
// build's sanitizers: the inputs a campaign kept, and the ones that once broke a promise, stay
// harmless.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "fuzz/drivers.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpora = fs::path(BRIMLET_SOURCE_DIR) / "fuzz" / "corpus";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CorpusReplay : public testing::TestWithParam<fuzz::Driver> {};

TEST_P(CorpusReplay, EveryInputRunsClean) {
  const fuzz::Driver& driver = GetParam();
  const fs::path folder = kCorpora / driver.name;
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_GE(inputs.size(), 10U) << "a corpus of a few dozen inputs is expected in " << folder;
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    const std::string bytes = ReadAll(path);
    // A broken promise aborts inside the driver; a sanitizer report ends the binary.
    EXPECT_EQ(driver.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
  }
  spdlog::set_level(level);
}

// The empty input and every one-byte input, which the corpora need not hold.
TEST_P(CorpusReplay, TinyInputsRunClean) {
  const fuzz::Driver& driver = GetParam();
  EXPECT_EQ(driver.run(nullptr, 0), 0);
  for (int b = 0; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    EXPECT_EQ(driver.run(&byte, 1), 0);
  }
}

std::string DriverName(const testing::TestParamInfo<fuzz::Driver>& param) {
  return std::string(param.param.name);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CorpusReplay, testing::ValuesIn(fuzz::kDrivers), DriverName);

}  // namespace
