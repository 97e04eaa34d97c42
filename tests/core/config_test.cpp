// Configuration: dotted keys, typed reads, required-key errors, environment overrides, files.
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "framework/config/config.h"
#include "framework/log/log.h"

#include <spdlog/spdlog.h>

namespace {

using fw::config::Config;

// Builds configurations from this text and from temporary files, then reads them back by dotted
// key. The text holds deliberate odd values: a word where a number is expected, an empty string
// and a key with no value. ScopedEnv and TempFile undo their effect when a test ends, so tests in
// one process do not see each other's variables or files. Variables that should count must be set
// before the configuration is built. The last test feeds such configurations to the logger, whose
// state is shared by the process, and so sets it back at its end.
constexpr const char* kYaml = R"(
server:
  address: "127.0.0.1:8000"
  workers: 16
  shutdownGrace: ten
database:
  default:
    host: 127.0.0.1
    port: 13306
    password: ""
jwt:
  secretKey: from-file
logger:
  stdout: yes
hosts: [a, b]
empty:
)";

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  // Removes the variable and does not bring back an earlier value, so choose names that the test
  // run does not depend on.
  ~ScopedEnv() { ::unsetenv(name_.c_str()); }
  // A copy would unset the variable when it went away, while the original still counted on it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
};

// A file removed with its folder at the end of the test.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    // mkdtemp writes the unique name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir_template[] = "/tmp/brimlet-config-XXXXXX";
    dir_ = ::mkdtemp(dir_template);
    path_ = dir_ + "/config.yaml";
    // The temporary stream closes at the end of this statement, so the text is on disk before a
    // test loads the file.
    std::ofstream(path_) << text;
  }
  // Removes the whole folder, so other files placed beside the configuration, such as the log
  // below, go with it.
  ~TempFile() { std::filesystem::remove_all(dir_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

TEST(Config, ReadsDottedKeysWithTypes) {
  const Config config = Config::FromYaml(kYaml);
  EXPECT_EQ(config.String("server.address").value(), "127.0.0.1:8000");
  EXPECT_EQ(config.Int("database.default.port").value(), 13306);
  EXPECT_EQ(config.IntOr("server.workers", 1), 16);
  EXPECT_EQ(config.IntOr("server.ioThreads", 2), 2);
  EXPECT_EQ(config.IntOr("server.shutdownGrace", 10), 10);  // not a number: the fallback
  EXPECT_TRUE(config.BoolOr("logger.stdout", false));
  EXPECT_FALSE(config.BoolOr("logger.missing", false));
  // An empty value that is present counts as a value here, so the fallback is not used; the
  // required read String() rejects the same key.
  EXPECT_EQ(config.StringOr("database.default.password", "fallback"), "");
  EXPECT_EQ(config.StringOr("database.default.user", "root"), "root");
  // List items are addressed by position from 0, so in [a, b] the key hosts.1 is b.
  EXPECT_EQ(config.String("hosts.1").value(), "b");
  EXPECT_TRUE(config.Has("database.default"));  // a section
  EXPECT_TRUE(config.Has("empty"));             // a key without a value
  EXPECT_FALSE(config.Has("database.other"));
}

TEST(Config, RequiredKeyErrorsNameTheKey) {
  const Config config = Config::FromYaml(kYaml);
  struct Case {
    const char* key;
    const char* message;
  };
  // An absent key is reported as missing, while an empty string and a key with no value are both
  // reported as empty.
  for (const Case& c : {
           Case{"user.verifyCode", "configuration key user.verifyCode is missing"},
           Case{"database.default.password",
                "configuration key database.default.password is empty"},
           Case{"empty", "configuration key empty is empty"},
       }) {
    auto value = config.String(c.key);
    ASSERT_FALSE(value) << c.key;
    EXPECT_EQ(value.error().What(), c.message);
  }
  // The same text "ten" that makes IntOr return its fallback is an error for the required read.
  auto number = config.Int("server.shutdownGrace");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().What(), "configuration key server.shutdownGrace is not a whole number");
  EXPECT_FALSE(config.Int("jwt.missing"));
}

TEST(Config, EnvironmentOverridesTheFile) {
  // The name is APP_ plus the key in upper case with dots as underscores; camel case is not split,
  // so secretKey becomes SECRETKEY.
  EXPECT_EQ(Config::EnvName("jwt.secretKey"), "APP_JWT_SECRETKEY");
  EXPECT_EQ(Config::EnvName("database.default.host"), "APP_DATABASE_DEFAULT_HOST");

  ScopedEnv secret("APP_JWT_SECRETKEY", "from-env");
  ScopedEnv code("APP_USER_VERIFYCODE", "123456");
  ScopedEnv port("APP_DATABASE_DEFAULT_PORT", "23306");
  const Config config = Config::FromYaml(kYaml);
  EXPECT_EQ(config.String("jwt.secretKey").value(), "from-env");
  EXPECT_EQ(config.String("user.verifyCode").value(), "123456");  // absent from the file
  EXPECT_TRUE(config.Has("user.verifyCode"));
  // The variable is text, yet it passes through the same typed read as a value of the file:
  // "23306" replaces 13306.
  EXPECT_EQ(config.Int("database.default.port").value(), 23306);

  // The environment is taken when the configuration is built; later changes do not leak in.
  ScopedEnv late("APP_ADS_AESKEY", "0123456789abcdef");
  EXPECT_FALSE(config.Has("ads.aesKey"));
}

TEST(Config, LoadsTheFileNamedByArgumentOrEnvironment) {
  TempFile file("jwt:\n  secretKey: on-disk\n");
  auto direct = Config::Load(file.path());
  ASSERT_TRUE(direct) << direct.error().What();
  EXPECT_EQ(direct->path(), file.path());
  EXPECT_EQ(direct->String("jwt.secretKey").value(), "on-disk");

  // With no argument, Load takes the path from APP_CONFIG.
  ScopedEnv named("APP_CONFIG", file.path());
  auto from_env = Config::Load();
  ASSERT_TRUE(from_env) << from_env.error().What();
  EXPECT_EQ(from_env->path(), file.path());
}

TEST(Config, LoadReportsUnreadableAndInvalidFiles) {
  auto missing = Config::Load("/nonexistent/brimlet/config.yaml");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().What().find("/nonexistent/brimlet/config.yaml"), std::string::npos);

  TempFile broken("jwt: [unclosed\n");
  auto invalid = Config::Load(broken.path());
  ASSERT_FALSE(invalid);
  EXPECT_NE(invalid.error().What().find("not valid YAML"), std::string::npos);

  // This is valid YAML, but a single scalar has no keys to look up, so loading fails.
  TempFile scalar("just text\n");
  EXPECT_FALSE(Config::Load(scalar.path()));
}

TEST(Log, LevelsAndFileSink) {
  for (const char* name : {"debug", "info", "warning", "error"}) {
    EXPECT_TRUE(fw::log::ParseLevel(name)) << name;
  }
  EXPECT_FALSE(fw::log::ParseLevel("verbose"));
  EXPECT_FALSE(fw::log::Init(Config::FromYaml("logger:\n  level: loud\n")));

  TempFile file("");
  // The log sits in the temporary folder, so the TempFile destructor removes it too.
  const std::string log_path = file.path() + ".log";
  ASSERT_TRUE(fw::log::Init(Config::FromYaml("logger:\n  level: warning\n  path: " + log_path)));
  spdlog::info("hidden line");
  spdlog::warn("shown line {}", 7);
  // Must come before the file is read, or queued lines might not be there yet.
  fw::log::Shutdown();  // writes out the queue
  std::ifstream in(log_path);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.find("hidden line"), std::string::npos);
  EXPECT_NE(text.find("[warning] shown line 7"), std::string::npos);
  // The log file's folder is about to be removed, so later tests must not inherit a logger that
  // writes there.
  ASSERT_TRUE(fw::log::Init(Config::FromYaml("logger:\n  level: info\n")));  // back to stdout
}

}  // namespace
