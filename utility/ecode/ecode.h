// The coded errors of the system: ten named values that feature code uses alone or with a
// sub-key (`ecode::Fail.Sub("book_query_failed")`), and their translation.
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
