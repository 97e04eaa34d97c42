// `brimlet ledger-audit` and `brimlet recount` run through the command as an operator runs them:
// from a configuration file named by APP_CONFIG that points at the given database.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/db/database.h"
#include "internal/cmd/app.h"

namespace test_support {

struct AuditRun {
  int status = -1;
  std::string out;  // what it printed
};

// Runs `brimlet COMMAND ARGS...` against `db` (its host, port, user, password and database).
// APP_CONFIG is restored afterwards; the command sets up the process's logger for itself, so
// callers set theirs up again.
inline AuditRun RunCommand(const fw::db::Config& db, const std::string& command,
                           std::vector<std::string> args = {}) {
  namespace fs = std::filesystem;
  const fs::path config = fs::temp_directory_path() / ("brimlet_" + command + "_" + db.database +
                                                       "_" + std::to_string(::getpid()) + ".yaml");
  std::ofstream(config) << "database:\n  default:\n    host: \"" << db.host
                        << "\"\n    port: " << db.port << "\n    user: \"" << db.user
                        << "\"\n    password: \"" << db.password << "\"\n    name: \""
                        << db.database << "\"\n    connectTimeout: 2\nlogger:\n  level: error\n";
  const char* outer = std::getenv("APP_CONFIG");
  const std::string saved = outer != nullptr ? outer : "";
  EXPECT_EQ(setenv("APP_CONFIG", config.c_str(), 1), 0);
  std::vector<std::string> words = {"brimlet", command};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  AuditRun run;
  ::testing::internal::CaptureStdout();
  run.status = cmd::Main(static_cast<int>(argv.size()), argv.data());
  run.out = ::testing::internal::GetCapturedStdout();
  if (outer != nullptr) {
    setenv("APP_CONFIG", saved.c_str(), 1);
  } else {
    unsetenv("APP_CONFIG");
  }
  fs::remove(config);
  return run;
}

inline AuditRun RunLedgerAudit(const fw::db::Config& db, std::vector<std::string> args = {}) {
  return RunCommand(db, "ledger-audit", std::move(args));
}

inline AuditRun RunRecount(const fw::db::Config& db, std::vector<std::string> args = {}) {
  return RunCommand(db, "recount", std::move(args));
}

}  // namespace test_support
