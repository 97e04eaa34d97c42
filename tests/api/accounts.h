// Accounts for tests: readers registered through the API, administrators and author records
// written directly (no route creates them here).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/api/app_env.h"
#include "utility/jwt/jwt.h"
#include "utility/password/password.h"

namespace api_test {

inline constexpr const char* kPassword = "Secret#1";

// Registers a reader (ignoring "already registered") and answers its users.id.
inline std::int64_t RegisterReader(const std::string& email, const std::string& pass = kPassword) {
  auto res =
      Client().Post("/user/register", {{"email", email}, {"password", pass}, {"password2", pass}});
  EXPECT_TRUE(res.json["code"] == 0 || res.json["code"] == 1002) << res.body;
  auto row = State().database->Execute(
      "SELECT id FROM users WHERE email = ? AND deleted_at IS NULL", {email});
  EXPECT_TRUE(row.has_value() && !row->rows.empty());
  return row && !row->rows.empty() ? row->rows[0].Int("id") : 0;
}

inline std::string Login(const std::string& path, const nlohmann::json& body) {
  auto res = Client().Post(path, body);
  EXPECT_EQ(res.json["code"], 0) << path << ": " << res.body;
  return res.json["data"].value("token", "");
}

inline std::string ReaderToken(const std::string& email, const std::string& pass = kPassword) {
  RegisterReader(email, pass);
  return Login("/user/login", {{"email", email}, {"password", pass}});
}

// An administrator row with that password (created once per user name).
inline std::int64_t CreateAdmin(const std::string& username, const std::string& pass = kPassword) {
  auto found = State().database->Execute(
      "SELECT id FROM admins WHERE username = ? AND deleted_at IS NULL", {username});
  if (found && !found->rows.empty()) return found->rows[0].Int("id");
  auto hash = password::Hash(pass);
  EXPECT_TRUE(hash.has_value());
  auto inserted = State().database->Execute(
      "INSERT INTO admins (username, password_hash, created_at, updated_at) "
      "VALUES (?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {username, hash.value_or("")});
  EXPECT_TRUE(inserted.has_value());
  return inserted ? inserted->insert_id : 0;
}

inline std::string AdminToken(const std::string& username = "root") {
  CreateAdmin(username);
  return Login("/admin/login", {{"username", username}, {"password", kPassword}});
}

// The claims of a token (its payload part, base64url-decoded).
inline nlohmann::json TokenClaims(const std::string& token) {
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  auto payload =
      jwt::Base64UrlDecode(std::string_view(token).substr(first + 1, second - first - 1));
  EXPECT_TRUE(payload.has_value());
  return nlohmann::json::parse(payload.value_or(""), nullptr, false);
}

// An author record of the reader with that status (1 approved, 2 waiting/disabled, 3 rejected).
inline void MakeAuthor(std::int64_t user_id, int status) {
  Exec(
      "INSERT INTO authors (user_id, pen_name, status, created_at, updated_at) "
      "VALUES (?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP())",
      {user_id, "pen-" + std::to_string(user_id), std::int64_t{status}});
}

}  // namespace api_test
