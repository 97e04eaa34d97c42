// Dates typed by administrators: what is read, what is refused, and that nothing shifts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "utility/datetime/datetime.h"

namespace {

struct Case {
  const char* text;
  std::optional<std::string> want;
};

class LenientDateTest : public ::testing::TestWithParam<Case> {};

TEST_P(LenientDateTest, ReadsOrRefuses) {
  const auto& c = GetParam();
  EXPECT_EQ(datetime::ParseLenient(c.text), c.want) << "text: \"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LenientDateTest,
    ::testing::Values(
        // The two numeric forms, and the stored form read back unchanged.
        Case{"2025-01-31", "2025-01-31 00:00:00"},
        Case{"2025-01-31 08:00:00", "2025-01-31 08:00:00"},
        Case{"2025-12-31 23:59:59", "2025-12-31 23:59:59"},
        // Other separators, short parts, ISO form, surrounding blanks.
        Case{"2025/1/5", "2025-01-05 00:00:00"}, Case{"2025.01.31", "2025-01-31 00:00:00"},
        Case{"2025-1-5 8:05", "2025-01-05 08:05:00"},
        Case{"2025-01-31T08:00:00", "2025-01-31 08:00:00"},
        Case{"  2025-01-31  ", "2025-01-31 00:00:00"},
        Case{"2025-01-31 08:00:00.123456", "2025-01-31 08:00:00"},
        // A zone is ignored: the wall-clock time stays as written.
        Case{"2025-01-31T08:00:00Z", "2025-01-31 08:00:00"},
        Case{"2025-01-31T08:00:00+08:00", "2025-01-31 08:00:00"},
        Case{"2025-01-31 23:30:00 -0500", "2025-01-31 23:30:00"},
        // Leap days.
        Case{"2024-02-29", "2024-02-29 00:00:00"}, Case{"2000-02-29", "2000-02-29 00:00:00"},
        Case{"1900-02-29", std::nullopt}, Case{"2025-02-29", std::nullopt},
        // Dates and times that do not exist.
        Case{"2025-02-30", std::nullopt}, Case{"2025-13-01", std::nullopt},
        Case{"2025-00-10", std::nullopt}, Case{"2025-04-31", std::nullopt},
        Case{"2025-01-31 24:00:00", std::nullopt}, Case{"2025-01-31 08:60", std::nullopt},
        Case{"2025-01-31 08:00:61", std::nullopt}, Case{"0999-01-01", std::nullopt},
        // Text that holds no date.
        Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"tomorrow", std::nullopt},
        Case{"2025", std::nullopt}, Case{"2025-01", std::nullopt}, Case{"25-01-31", std::nullopt},
        Case{"2025-01/31", std::nullopt}, Case{"2025-01-31x", std::nullopt},
        Case{"2025-01-31 08", std::nullopt}, Case{"2025-01-31 08:00:00 +8", std::nullopt},
        Case{"20250131", std::nullopt}, Case{"2025-001-31", std::nullopt}));

}  // namespace
