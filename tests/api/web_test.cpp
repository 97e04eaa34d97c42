// What the server offers a browser: the console and the API docs as static files, and an API
// document that says who may call each route and how to send the token.
#include <gtest/gtest.h>

#include <string>

#include "tests/api/accounts.h"
#include "tests/api/app_env.h"

namespace api_test {
namespace {

// Checks the server from outside: one test fetches the API document and compares its text and
// security entries with a table of routes, the other requests static pages and one data route.
// Both go through Client(), and the last check adds Bearer(AdminToken()) to show what the token
// changes. The expected texts are literal, so a change to a route's lowest role has to be made in
// the table too.
std::string Lower(std::string text) {
  // std::tolower is undefined for negative values, which a plain char can hold, so the byte goes
  // through unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(Web, ApiDocumentNamesTheRoleEachRouteNeedsAndTheBearerScheme) {
  const auto res = Client().Get("/api.json");
  ASSERT_EQ(res.status, 200);
  const auto& doc = res.json;
  const auto& scheme = doc["components"]["securitySchemes"]["bearerAuth"];
  EXPECT_EQ(scheme["type"], "http");
  EXPECT_EQ(scheme["scheme"], "bearer");
  EXPECT_NE(doc["info"]["description"].get<std::string>().find("| 1001 |"), std::string::npos);

  // Every operation says who may call it and whether it reads a token.
  for (const auto& [path, operations] : doc["paths"].items()) {
    for (const auto& [method, operation] : operations.items()) {
      SCOPED_TRACE(method + " " + path);
      EXPECT_TRUE(operation.contains("security"));
      // value() gives "" when the key is absent, so a missing description is a failed check and
      // not an exception.
      EXPECT_NE(operation.value("description", "").find("**Access:**"), std::string::npos);
    }
  }

  const nlohmann::json none = nlohmann::json::array();
  // Becomes [{}, {"bearerAuth": []}]: the empty object is the alternative without a token, so the
  // token may be left out.
  const nlohmann::json optional = {nlohmann::json::object(), {{"bearerAuth", none}}};
  // The extra braces matter: they make a list holding one object, and one pair fewer would make a
  // bare object.
  const nlohmann::json required = {{{"bearerAuth", none}}};
  struct Case {
    std::string method;
    std::string path;
    std::string says;  // in the description
    nlohmann::json security;
  };
  const Case cases[] = {
      {"POST", "/admin/login", "public", none},
      {"GET", "/category", "everyone (lowest role: guest)", optional},
      {"POST", "/category", "lowest role **admin** (admin)", required},
      {"GET", "/book", "lowest role **author** (author, admin)", required},
      {"POST", "/chapter/app/purchase", "lowest role **user** (user, author, admin)", required},
      {"PATCH", "/activity/{id}/status", "lowest role **admin**", required},
      {"GET", "/activity/item/{id}", "lowest role **admin**", required},
      {"POST", "/recommend/upload-cover", "no role", required},
      {"POST", "/book/history/remove", "no role", required},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    // The document keys operations by lower-case method, so "POST" is looked up as "post".
    const auto& operation = doc["paths"][c.path][Lower(c.method)];
    ASSERT_TRUE(operation.is_object());
    EXPECT_NE(operation["description"].get<std::string>().find(c.says), std::string::npos)
        << operation["description"];
    // Compares the whole list in order, so the empty alternative of an optional route has to come
    // first.
    EXPECT_EQ(operation["security"], c.security);
  }
}

TEST(Web, ConsoleAndDocsAreServedBesideTheApi) {
  const auto console = Client().Get("/console/");
  EXPECT_EQ(console.status, 200);
  EXPECT_EQ(console.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(console.body.find("type=\"module\""), std::string::npos);
  EXPECT_FALSE(console.Header("ETag").empty());

  const auto script = Client().Get("/console/js/main.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.Header("Content-Type"), "text/javascript; charset=utf-8");

  const auto redirect = Client().Get("/docs");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("Location"), "/docs/");
  const auto docs = Client().Get("/docs/");
  EXPECT_EQ(docs.status, 200);
  EXPECT_NE(docs.body.find("/api.json"), std::string::npos);

  // Every answer of both, a missing file's too, keeps scripts and styles to the server's own,
  // images to it, data:, blob: and the object store, and cannot be framed by another page.
  for (const auto& answer : {console, script, redirect, docs, Client().Get("/console/none.js")}) {
    const std::string policy = answer.Header("Content-Security-Policy");
    EXPECT_NE(policy.find("script-src 'self';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("img-src 'self' data: blob: http://"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    EXPECT_EQ(answer.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(answer.Header("Referrer-Policy"), "no-referrer");
  }
  EXPECT_EQ(docs.body.find("<style"), std::string::npos);  // no inline style to refuse

  // The files are public; the data behind them is not.
  EXPECT_EQ(Client().Get("/console/../config/config.example.yaml").status, 404);
  EXPECT_EQ(Client().Get("/console/nothing.js").status, 404);
  EXPECT_EQ(Client().Get("/author").json["code"], 7);
  EXPECT_EQ(Client().Get("/author", Bearer(AdminToken())).json["code"], 0);
}

}  // namespace
}  // namespace api_test
