#include <gtest/gtest.h>

#include "tests/api/app_env.h"

// One server and one database for the whole binary.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new api_test::AppEnvironment("brimlet_signin_test"));
