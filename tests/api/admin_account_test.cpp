// Administrator accounts and how their tokens meet reader routes.
#include <gtest/gtest.h>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

TEST(AdminAccount, LoginErrors) {
  CreateAdmin("ops");
  EXPECT_EQ(Client().Post("/admin/login", {{"username", "nobody"}, {"password", "x"}}).json["code"],
            1000);
  EXPECT_EQ(Client().Post("/admin/login", {{"username", "ops"}, {"password", "x"}}).json["code"],
            1001);
  EXPECT_EQ(Client().Post("/admin/login", {{"username", "ops"}}).json["code"], 51);
}

TEST(AdminAccount, InfoAndDeletedAdministrator) {
  const auto id = CreateAdmin("info-admin");
  const std::string token = AdminToken("info-admin");
  EXPECT_EQ(TokenClaims(token)["Role"], "admin");
  auto info = Client().Get("/admin/info", Bearer(token));
  ASSERT_EQ(info.json["code"], 0) << info.body;
  EXPECT_EQ(info.json["data"],
            (nlohmann::json{{"id", id}, {"username", "info-admin"}, {"role", "admin"}}));

  Exec("UPDATE admins SET deleted_at = UTC_TIMESTAMP() WHERE id = ?", {id});
  auto gone = Client().Get("/admin/info", Bearer(token));
  EXPECT_EQ(gone.json["code"], 1000);
  EXPECT_EQ(gone.json["message"], "Administrator not found");
}

// A changed password ends every earlier token of the administrator (the one the change came
// with and another sign-in's); a sign-in right after the answer holds a token that works.
TEST(AdminAccount, EditPassword) {
  CreateAdmin("pass-admin");
  const std::string token = AdminToken("pass-admin");
  const std::string other = AdminToken("pass-admin");
  auto wrong = Client().Post("/admin/editPass", {{"oldPass", "nope"}, {"newPass", "Next#123"}},
                             Bearer(token));
  EXPECT_EQ(wrong.json["code"], 1001);
  EXPECT_EQ(Client().Post("/admin/editPass", {{"newPass", "Next#123"}}, Bearer(token)).json["code"],
            51);
  // The hash is unchanged after the failures.
  Login("/admin/login", {{"username", "pass-admin"}, {"password", kPassword}});

  auto changed = Client().Post("/admin/editPass", {{"oldPass", kPassword}, {"newPass", "Next#123"}},
                               Bearer(token));
  ASSERT_EQ(changed.json["code"], 0) << changed.body;
  EXPECT_EQ(changed.json["data"], (nlohmann::json{{"Success", true}}));
  EXPECT_EQ(Client()
                .Post("/admin/login", {{"username", "pass-admin"}, {"password", kPassword}})
                .json["code"],
            1001);
  const std::string fresh =
      Login("/admin/login", {{"username", "pass-admin"}, {"password", "Next#123"}});
  for (const std::string& earlier : {token, other}) {
    auto refused = Client().Get("/admin/info", Bearer(earlier));
    EXPECT_EQ(refused.json["code"], 3) << refused.body;
  }
  EXPECT_EQ(Client().Get("/admin/info", Bearer(fresh)).json["code"], 0);
}

// A new password longer than bcrypt reads (72 bytes) is refused as an invalid field (code 51)
// and the stored hash is unchanged.
TEST(AdminAccount, NewPasswordLongerThanBcryptReadsIsRefused) {
  CreateAdmin("long-pass-admin");
  const std::string token = AdminToken("long-pass-admin");
  struct Case {
    std::size_t bytes;
    int code;
  };
  const Case cases[] = {{73, 51}, {500, 51}, {72, 0}};
  std::string current = kPassword;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string next(c.bytes, 'n');
    auto res =
        Client().Post("/admin/editPass", {{"oldPass", current}, {"newPass", next}}, Bearer(token));
    EXPECT_EQ(res.json["code"], c.code) << res.body;
    if (c.code == 0) current = next;
    Login("/admin/login", {{"username", "long-pass-admin"}, {"password", current}});
  }
}

TEST(AdminAccount, ReaderTokensCannotReachAdminRoutes) {
  const std::string reader = ReaderToken("not-admin@example.com");
  EXPECT_EQ(Client().Get("/admin/info", Bearer(reader)).json["code"], 7);
}

// Administrator and reader ids are separate series: an administrator's token on a reader route
// must never act as the reader who happens to hold the same id.
TEST(AdminAccount, AdministratorTokenDoesNotActAsTheReaderWithTheSameId) {
  const auto admin_id = CreateAdmin("twin-admin");
  // A live reader with that very id whose password is the one sent below, so that a deletion
  // acting as this reader would succeed.
  const std::string twin_password = "Twin#Pass1";
  const std::string twin_email = "twin-" + std::to_string(admin_id) + "@example.com";
  auto hash = password::Hash(twin_password);
  ASSERT_TRUE(hash.has_value());
  Exec(
      "INSERT INTO users (id, username, email, password_hash, created_at, updated_at) "
      "VALUES (?, 'twin', ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP()) "
      "ON DUPLICATE KEY UPDATE email = VALUES(email), password_hash = VALUES(password_hash), "
      "deleted_at = NULL",
      {admin_id, twin_email, *hash});
  // The reader's own sign-in works with it.
  Login("/user/login", {{"email", twin_email}, {"password", twin_password}});

  const std::string token = AdminToken("twin-admin");
  auto info = Client().Get("/user/info", Bearer(token));  // admitted by inheritance
  EXPECT_EQ(info.json["code"], 5) << info.body;
  EXPECT_TRUE(info.json["data"].is_null());
  auto del = Client().Post("/user/delete", {{"password", twin_password}}, Bearer(token));
  EXPECT_NE(del.json["code"], 0) << del.body;
  auto live = State().database->Execute(
      "SELECT COUNT(1) AS n FROM users WHERE id = ? AND deleted_at IS NULL", {admin_id});
  ASSERT_TRUE(live.has_value());
  EXPECT_EQ(live->rows.at(0).Int("n"), 1);
}

}  // namespace
}  // namespace api_test
