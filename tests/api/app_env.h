// The in-process server of the API tests (tests/support/app_env.h), under the names the tests
// of the server's binaries use.
#pragma once

#include "tests/support/app_env.h"

namespace api_test {

using test_support::AppEnvironment;
using test_support::AppSetUp;
using test_support::AppState;
using test_support::Bearer;
using test_support::CatalogueWritten;
using test_support::Client;
using test_support::CountersWritten;
using test_support::Db;
using test_support::Env;
using test_support::Exec;
using test_support::Insert;
using test_support::kAuthorPassword;
using test_support::kVerifyCode;
using test_support::RateLimitPrefix;
using test_support::Rows;
using test_support::Scalar;
using test_support::StartApp;
using test_support::State;
using test_support::TestConfig;
using test_support::TestConfigYaml;
using test_support::TestLimits;
using test_support::TestMail;
using test_support::TestOss;
using test_support::TestS3Endpoint;

}  // namespace api_test
