// Coded errors: their message text, their translation and their framework code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "utility/ecode/ecode.h"

namespace {

using fw::Error;

// Builds errors by chaining Sub and Params onto named ecode values or onto a plain Error, then
// checks what can be read from them. Message() gives the untranslated text, code() and Code() give
// the number with its details, and ecode::MessageI18n gives the text for the language of a
// request. The tables hold one error per row, so a new formatting or lookup rule is covered by
// adding a row.
TEST(ErrorMessage, JoinsKeyArgumentsAndSubKey) {
  struct Case {
    Error error;
    const char* expected;
  };
  // The key is formatted first and the sub-key is then appended after a colon: "page %d" with "3"
  // and sub-key "x" gives "page 3:x". Arguments are strings even for %d. An empty key drops the
  // colon, and a missing argument leaves a marker in the text instead of failing. Formatting runs
  // only when there are arguments, which is why %% stays doubled without them.
  const std::vector<Case> cases = {
      {ecode::Fail, "server_error"},
      {ecode::Fail.Sub("book_query_failed"), "server_error:book_query_failed"},
      {Error(2, "", "book_query_failed"), "book_query_failed"},
      {Error(2, ""), ""},
      {Error(2, "page %d of %s").Params("3", "books"), "page 3 of books"},
      {Error(2, "page %d").Params("3").Sub("x"), "page 3:x"},
      {Error(2, "100%% sure %v"), "100%% sure %v"},  // no arguments: the key as it is
      {Error(2, "100%% sure %v").Params("now"), "100% sure now"},
      {Error(2, "%s and %s").Params("one"), "one and %!s(MISSING)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.Message(), c.expected) << c.error.message_key();
    EXPECT_EQ(c.error.What(), c.expected);
  }
}

// The named values and the bare codes, all in utility/ecode, with their numbers and keys.
TEST(ErrorCode, NamedValuesAreCodedWithTheirNumbers) {
  struct Case {
    // A reference is enough because the rows name lasting values; the table above stores its
    // errors by value since many of them are temporaries.
    const Error& error;
    int code;
    const char* key;
  };
  // The number identifies an error, the key does not: 10004, 10005 and 10014 share one
  // query-failed key and so one text.
  for (const Case& c : {
           Case{ecode::Fail, 2, "server_error"},
           Case{ecode::InvalidOperation, 3, "invalid_operation"},
           Case{ecode::Params, 4, "params_error"},
           Case{ecode::Logout, 5, "not_login"},
           Case{ecode::Denied, 7, "permission_denied"},
           Case{ecode::Expire, 8, "token_expired"},
           Case{ecode::Auth, 1000, "auth_failed"},
           Case{ecode::Password, 1001, "password_incorrect"},
           Case{ecode::EmailExist, 1002, "email_exists"},
           Case{ecode::NotFound, 1003, "not_found"},
           Case{ecode::DetailCreateFailed, 10001, "sign_in_reward_detail_create_failed"},
           Case{ecode::DetailUpdateFailed, 10002, "sign_in_reward_detail_update_failed"},
           Case{ecode::DetailDeleteFailed, 10003, "sign_in_reward_detail_delete_failed"},
           Case{ecode::DetailGetFailed, 10004, "sign_in_reward_detail_query_failed"},
           Case{ecode::DetailListFailed, 10005, "sign_in_reward_detail_query_failed"},
           Case{ecode::DetailNotFound, 10006, "sign_in_reward_detail_not_found"},
           Case{ecode::DetailSetStatusFailed, 10007, "sign_in_reward_detail_update_failed"},
           Case{ecode::SignInLogQueryFailed, 10010, "user_sign_in_log_query_failed"},
           Case{ecode::SignInLogCreateFailed, 10011, "user_sign_in_log_create_failed"},
           Case{ecode::SignInPointsLogFailed, 10012, "user_points_log_create_failed"},
           Case{ecode::SignInPointsUpdateFailed, 10013, "user_points_update_failed"},
           Case{ecode::SignInDetailQueryFailed, 10014, "sign_in_reward_detail_query_failed"},
           Case{ecode::SignInDetailNotFound, 10015, "sign_in_reward_detail_not_found"},
       }) {
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message_key(), c.key);
    EXPECT_TRUE(c.error.IsCoded());
    EXPECT_EQ(c.error.Detail(), "customer");
  }

  // A sub-key extends the text but leaves the number and detail alone, so callers that test for
  // 1003 still match.
  const fw::Code code = ecode::NotFound.Sub("book_not_found").Code();
  EXPECT_EQ(code.number, 1003);
  EXPECT_EQ(code.text, "not_found:book_not_found");
  EXPECT_EQ(code.detail, "customer");

  // A framework error can carry a code of its own and still not count as coded.
  EXPECT_FALSE(Error::Database("deadlock").IsCoded());
  EXPECT_EQ(Error::Database("deadlock").code(), fw::kCodeDatabase);
  EXPECT_EQ(Error::Validation("required").code(), fw::kCodeValidation);
  EXPECT_EQ(Error::Internal("bad").code(), fw::kCodeNone);

  // Is() ignores the arguments but compares the sub-key, so "a" with the argument "x" still
  // matches "a", while "b" does not.
  EXPECT_TRUE(ecode::Fail.Sub("a").Is(ecode::Fail.Sub("a").Params("x")));
  EXPECT_FALSE(ecode::Fail.Sub("a").Is(ecode::Fail.Sub("b")));
  // Number 2 and the key are equal here, so the difference lies in being coded.
  EXPECT_FALSE(ecode::Fail.Is(Error(2, "server_error")));  // not a coded error
}

TEST(ErrorMessageI18n, TranslatesSubKeyOrKeyInTheRequestLanguage) {
  struct Case {
    Error error;
    const char* zh;
    const char* en;
  };
  // The sub-key is looked up before the key. One without a text is shown as it stands, and the
  // key's own text, "Internal server error" for Fail, is not used in its place. Text not in the
  // catalogue is still formatted, so "no key %s" with "here" gives "no key here", while an
  // argument that a translated text has no place for leaves no trace.
  const std::vector<Case> cases = {
      {ecode::Fail.Sub("book_query_failed"), "小说查询失败", "Book query failed"},
      {ecode::Fail.Sub("database_query_failed"), "数据库查询失败", "Database query failed"},
      {ecode::Fail, "服务器内部错误", "Internal server error"},
      {ecode::Password, "密码不正确", "Incorrect password"},
      {ecode::Fail.Sub("no_text_for_this_sub_key"), "no_text_for_this_sub_key",
       "no_text_for_this_sub_key"},  // a sub-key without text
      {Error(2, "", "category_exists"), "分类已存在", "Category already exists"},
      {Error(2, ""), "", ""},
      {Error(2, "no key %s").Params("here"), "no key here", "no key here"},
      {ecode::Fail.Sub("book_not_found").Params("ignored"), "小说不存在", "Book not found"},
  };
  // Two requests that differ in one header serve all rows.
  fw::RequestState zh;
  zh.request.headers.Add("Accept-Language", "zh-CN");
  fw::RequestState en;
  en.request.headers.Add("Accept-Language", "en-US");
  for (const Case& c : cases) {
    // The error holds no language: the same object is translated twice, and the context decides
    // which text comes out.
    EXPECT_EQ(ecode::MessageI18n(fw::Ctx(nullptr, &zh), c.error), c.zh) << c.error.Message();
    EXPECT_EQ(ecode::MessageI18n(fw::Ctx(nullptr, &en), c.error), c.en) << c.error.Message();
  }
}

}  // namespace
