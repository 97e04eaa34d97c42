// The coded errors of the system, every number in one table: eleven named values that feature code
// uses alone or with a sub-key (`ecode::Fail.Sub("book_query_failed")`), the bare codes of the
// sign-in reward details and the daily sign-in, and their translation.
#pragma once

#include <string>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace ecode {

using fw::Error;

inline const Error Fail = Error::Coded(2, "server_error");
inline const Error InvalidOperation = Error::Coded(3, "invalid_operation");
inline const Error Params = Error::Coded(4, "params_error");
inline const Error Logout = Error::Coded(5, "not_login");
inline const Error Denied = Error::Coded(7, "permission_denied");
inline const Error Expire = Error::Coded(8, "token_expired");
inline const Error Auth = Error::Coded(1000, "auth_failed");
inline const Error Password = Error::Coded(1001, "password_incorrect");
inline const Error EmailExist = Error::Coded(1002, "email_exists");
inline const Error NotFound = Error::Coded(1003, "not_found");
// A sign-in that needs a one-time code besides the password: the account's wrong passwords
// reached their account-wide ceiling (with a sub-key saying where the code comes from).
inline const Error CodeRequired = Error::Coded(1004, "sign_in_code_required");

// Bare codes: a number of their own with a message key and no sub-key.
// The sign-in reward details of the back office.
inline const Error DetailCreateFailed = Error::Coded(10001, "sign_in_reward_detail_create_failed");
inline const Error DetailUpdateFailed = Error::Coded(10002, "sign_in_reward_detail_update_failed");
inline const Error DetailDeleteFailed = Error::Coded(10003, "sign_in_reward_detail_delete_failed");
inline const Error DetailGetFailed = Error::Coded(10004, "sign_in_reward_detail_query_failed");
inline const Error DetailListFailed = Error::Coded(10005, "sign_in_reward_detail_query_failed");
inline const Error DetailNotFound = Error::Coded(10006, "sign_in_reward_detail_not_found");
inline const Error DetailSetStatusFailed =
    Error::Coded(10007, "sign_in_reward_detail_update_failed");
// The daily sign-in.
inline const Error SignInLogQueryFailed = Error::Coded(10010, "user_sign_in_log_query_failed");
inline const Error SignInLogCreateFailed = Error::Coded(10011, "user_sign_in_log_create_failed");
inline const Error SignInPointsLogFailed = Error::Coded(10012, "user_points_log_create_failed");
inline const Error SignInPointsUpdateFailed = Error::Coded(10013, "user_points_update_failed");
inline const Error SignInDetailQueryFailed =
    Error::Coded(10014, "sign_in_reward_detail_query_failed");
inline const Error SignInDetailNotFound = Error::Coded(10015, "sign_in_reward_detail_not_found");

// `error` when it is a coded error (or a validation or overload answer, which keep their own
// numbers), else `failure`. A unit of work that ended in a database failure outside its own
// statements (its begin or commit, or a conflict that outlived its retries) answers with this
// the coded failure its statements answer for a database error.
inline Error CodedOr(const Error& error, const Error& failure) {
  // A commit without an answer stays what it is (code 53): the unit may have been applied.
  const bool own = error.IsCoded() || error.code() == fw::kCodeValidation ||
                   error.code() == fw::kCodeOverloaded || error.code() == fw::kCodeUnknownOutcome;
  return own ? error : failure;
}

// The error's message in the request's language: the catalogue text of the sub-key when there
// is one; otherwise the catalogue text of the message key (formatted with the arguments), or
// the key itself when the catalogue lacks it.
std::string MessageI18n(const fw::Ctx& ctx, const Error& error);

}  // namespace ecode
