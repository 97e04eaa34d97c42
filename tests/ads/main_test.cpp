#include <gtest/gtest.h>

#include "tests/ads/ads_env.h"

// One start-up and one database for the whole binary.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new test_support::AppEnvironment(ads_test::AdsSetUp()));
