#include <gtest/gtest.h>

#include "tests/reading/reading_env.h"

// One server and one database for the whole binary.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new api_test::AppEnvironment(reading_test::ReadingSetUp()));
