// System settings: the public version read and the administrators' save.
#include <gtest/gtest.h>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

// Each test starts with an empty `system` table and stores the version row itself where it needs
// one. The tests of the missing row and of the row count rely on that. gtest builds a new fixture
// for every test, so the administrator's token is asked for each time.
class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override { Exec("DELETE FROM `system`"); }
  // Writes the row directly, so the reading route can be tested with any text and without going
  // through the save route.
  static void StoreVersion(const std::string& value) {
    Exec("INSERT INTO `system` (`key`, `value`) VALUES ('version', ?)", {value});
  }
  std::string admin_ = AdminToken();
};

TEST_F(SystemTest, GuestReadsVersionAsStored) {
  StoreVersion(R"({"ios":{"version":"1.2.0","force":"true"},"android":{"version":"1.1.9"}})");
  auto res = Client().Get("/system/version");
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_EQ(res.json["data"]["ios"]["version"], "1.2.0");
  // `force` is stored as the text "true" and has to come back as text, not as a boolean.
  EXPECT_EQ(res.json["data"]["ios"]["force"], "true");
  EXPECT_EQ(res.json["data"]["android"]["version"], "1.1.9");
}

TEST_F(SystemTest, MissingPlatformIsNull) {
  StoreVersion(R"({"ios":{"version":"1.0"}})");
  auto res = Client().Get("/system/version");
  ASSERT_EQ(res.json["code"], 0) << res.body;
  EXPECT_TRUE(res.json["data"]["android"].is_null());
  EXPECT_EQ(res.json["data"]["ios"]["version"], "1.0");
}

TEST_F(SystemTest, UndecodableValuesAnswerServerError) {
  // The four values fail at different depths: no JSON at all, a number inside a platform, a
  // platform that is a string instead of an object, and an array at the top.
  for (const char* stored : {"not json", R"({"ios":{"build":12}})", R"({"ios":"1.0"})", "[1]"}) {
    SCOPED_TRACE(stored);
    // SetUp runs once per test, not once per value, so the row of the previous round has to go
    // before the next insert.
    Exec("DELETE FROM `system`");
    StoreVersion(stored);
    // The language is fixed because the message text is compared below.
    auto res = Client().Get("/system/version", {{"Accept-Language", "en-US"}});
    EXPECT_EQ(res.json["code"], -1) << res.body;
    EXPECT_EQ(res.json["message"], "Internal server error");
    EXPECT_TRUE(res.json["data"].is_null());
  }
}

TEST_F(SystemTest, MissingVersionRowAnswersNotFound) {
  auto res = Client().Get("/system/version");
  // A row that is absent gets its own code, unlike a row that cannot be decoded, which answers -1.
  EXPECT_EQ(res.json["code"], 1003) << res.body;
}

TEST_F(SystemTest, SaveOverwritesAndInvalidJsonBreaksVersionUntilRepaired) {
  // The row must exist before the save, because saving a key that has no row adds none.
  StoreVersion(R"({"ios":{"v":"1"},"android":{"v":"1"}})");
  auto saved =
      Client().Post("/system/save", {{"key", "version"}, {"value", "{broken"}}, Bearer(admin_));
  // The save takes "{broken" without complaint. The value is decoded only when the version is
  // read, which is why the next read answers -1.
  ASSERT_EQ(saved.json["code"], 0) << saved.body;
  EXPECT_TRUE(saved.json["data"].is_null());
  EXPECT_EQ(Client().Get("/system/version").json["code"], -1);

  saved = Client().Post("/system/save",
                        {{"key", "version"}, {"value", R"({"ios":{"v":"2"},"android":{"v":"3"}})"}},
                        Bearer(admin_));
  ASSERT_EQ(saved.json["code"], 0) << saved.body;
  // A broken stored value does not block the next save, and the very next read already shows the
  // new text.
  auto res = Client().Get("/system/version");
  EXPECT_EQ(res.json["data"]["android"]["v"], "3");
}

TEST_F(SystemTest, SaveOfUnknownKeyChangesNothing) {
  auto saved =
      Client().Post("/system/save", {{"key", "no-such-key"}, {"value", "x"}}, Bearer(admin_));
  EXPECT_EQ(saved.json["code"], 0) << saved.body;
  auto count = State().database->Execute("SELECT COUNT(1) AS n FROM `system`");
  ASSERT_TRUE(count.has_value());
  // The save answers 0 although nothing was written, so only the row count shows that no row was
  // inserted.
  EXPECT_EQ(count->rows.at(0).Int("n"), 0);
}

TEST_F(SystemTest, SaveIsForAdministratorsOnly) {
  auto guest = Client().Post("/system/save", {{"key", "version"}, {"value", "{}"}});
  // The refusal is told by the code in the body. A guest and a signed-in reader get the same one.
  EXPECT_EQ(guest.json["code"], 7);
  auto reader = Client().Post("/system/save", {{"key", "version"}, {"value", "{}"}},
                              Bearer(ReaderToken("system-reader@example.com")));
  EXPECT_EQ(reader.json["code"], 7);
}

}  // namespace
}  // namespace api_test
