#include "internal/logic/user/user.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/book_ratings.h"
#include "internal/dao/bookshelves.h"
#include "internal/dao/feedbacks.h"
#include "internal/dao/user_chapter_purchases.h"
#include "internal/dao/user_follow_authors.h"
#include "internal/dao/user_points_logs.h"
#include "internal/dao/user_read_history.h"
#include "internal/dao/user_read_records.h"
#include "internal/dao/users.h"
#include "internal/logic/counters/counters.h"
#include "internal/logic/reader/reader.h"
#include "internal/model/do/users.h"
#include "internal/model/entity/users.h"
#include "utility/ecode/ecode.h"
#include "utility/mail/mail.h"
#include "utility/password/password.h"

namespace logic {
namespace {

// The rows of a per-reader table that belong to the reader `id`.
template <class Dao>
fw::db::Query OwnedBy(const Dao& dao, const fw::Ctx& tx, std::int64_t id) {
  return dao.Ctx(tx).Where(dao.Columns().UserId, id);
}

constexpr int kAuthorApproved = 1;

// The user name of a new account: the part of the e-mail before its first "@".
std::string UsernameOf(const std::string& email) {
  auto at = email.find('@');
  return at == std::string::npos ? email : email.substr(0, at);
}

// Compares in time that depends on the length only, never on where the texts differ: the
// reset code cannot be found character by character from answer times.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The rate limiter's and the reset codes' name of a reader account.
std::string AccountOf(std::int64_t user_id) {
  return "user:" + std::to_string(user_id);
}

// "15 minutes" / "15 分钟" for 900 seconds; seconds when the lifetime is no whole minutes.
std::pair<std::string, std::string> LifetimeText(std::int64_t seconds) {
  if (seconds % 60 == 0) {
    const std::string n = std::to_string(seconds / 60);
    return {n + " 分钟", n + (seconds == 60 ? " minute" : " minutes")};
  }
  const std::string n = std::to_string(seconds);
  return {n + " 秒", n + (seconds == 1 ? " second" : " seconds")};
}

// The message that brings a reset code to the account's owner, in both languages of the app.
mail::Message ResetMail(const std::string& email, const std::string& code,
                        std::int64_t lifetime_s) {
  const auto [zh, en] = LifetimeText(lifetime_s);
  return mail::Message{
      .to = email,
      .subject = "密码重置验证码 / Password reset code",
      .text = "您的密码重置验证码是 " + code + "，" + zh +
              "内有效，只能使用一次。如果您没有申请重置密码，请忽略本邮件。\n\n"
              "Your password reset code is " +
              code + ". It is valid for " + en +
              " and can be used once. If you did not ask to reset your password, ignore this "
              "message.\n"};
}

// The message that brings a sign-in code to the owner of an account on which many wrong
// passwords were tried: with it, the right password still signs the owner in.
mail::Message SignInMail(const std::string& email, const std::string& code,
                         std::int64_t lifetime_s) {
  const auto [zh, en] = LifetimeText(lifetime_s);
  return mail::Message{
      .to = email,
      .subject = "登录验证码 / Sign-in code",
      .text =
          "有人（也许是您）正在登录您的账户，而该账户最近有许多次密码错误的尝试。您的登录验证码是"
          " " +
          code + "，" + zh +
          "内有效，只能使用一次，需与密码一起输入。如果不是您本人在登录，请勿把验证码告诉任何人，"
          "并考虑修改密码。\n\n"
          "Someone, perhaps you, is signing in to your account, on which many wrong passwords "
          "were tried lately. Your sign-in code is " +
          code + ". It is valid for " + en +
          ", can be used once, and goes with your password. If it is not you signing in, give "
          "the code to nobody, and consider changing your password.\n"};
}

// A password that bcrypt would cut short is refused like any other invalid field (code 51).
fw::Status CheckPasswordLength(const std::string& plain) {
  if (password::TooLong(plain)) {
    return fw::Fail(fw::Error::Validation("password is longer than 72 bytes"));
  }
  return fw::Ok();
}

// A failed hash: the pool's overloaded error goes up as it is (HTTP 503); any other failure is
// the documented coded error.
fw::Error HashFailure(const fw::Error& error) {
  return error.code() == fw::kCodeOverloaded ? error
                                             : ecode::Fail.Sub("password_encryption_failed");
}

// The live account with this e-mail, read whole; nullopt when there is none.
fw::Result<std::optional<model::entity::Users>> FindByEmail(const fw::Ctx& ctx,
                                                            const std::string& email) {
  auto user =
      dao::Users.Ctx(ctx).Where(dao::Users.Columns().Email, email).OneAs<model::entity::Users>();
  if (!user) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
  return std::move(*user);
}

// The live account with this id; `Auth`/`user_not_found` when there is none.
fw::Result<model::entity::Users> FindById(const fw::Ctx& ctx, std::int64_t id) {
  auto user = dao::Users.Ctx(ctx).WherePri(id).OneAs<model::entity::Users>();
  if (!user) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
  if (!*user) return fw::Fail(ecode::Auth.Sub("user_not_found"));
  return std::move(**user);
}

// Refuses an address a live account already holds, as the database compares addresses (without
// regard to case and trailing blanks): the same text as typed is a duplicate (EmailExist); an
// account whose address differs from the typed text by case or white space is its twin, and the
// typed text is refused as an invalid field (code 51), so that no second account arises for one
// mailbox. `address` is the typed text as the account would hold it (mail::AccountAddress).
fw::Status RefuseTwins(const fw::Ctx& ctx, const std::string& address, const std::string& typed) {
  const auto& email = dao::Users.Columns().Email;
  auto held = dao::Users.Ctx(ctx).Where(email, address).Array<std::string>(email);
  if (!held) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
  if (held->empty()) return fw::Ok();
  if (std::find(held->begin(), held->end(), typed) != held->end()) {
    return fw::Fail(ecode::EmailExist);
  }
  return fw::Fail(fw::Error::Validation("an account holds this address in another form"));
}

// Whether the reader has an approved author record.
fw::Result<bool> IsApprovedAuthor(const fw::Ctx& ctx, std::int64_t user_id) {
  const auto& cols = dao::Authors.Columns();
  return dao::Authors.Ctx(ctx)
      .Where(cols.UserId, user_id)
      .Where(cols.Status, std::int64_t{kAuthorApproved})
      .Exists();
}

}  // namespace

// Sign-in is rate-limited per client address (before the lookup) and per account and address
// (wrong passwords, before bcrypt runs). Past the account's ceiling of wrong passwords from all
// addresses the password alone is not checked at all (it would tell a guesser when it is
// right): the first attempt without a code mails one to the account and answers CodeRequired;
// an attempt with a code has the code checked, then the password, both within the limit of its
// address, and the code is taken once the password is right.
fw::Result<model::entity::Users> sUser::Authenticate(const fw::Ctx& ctx,
                                                     const model::UserLoginIn& in) const {
  FW_TRY(limiter_.SignInAttempt(ctx));
  auto user = FindByEmail(ctx, in.Email);
  if (!user) return fw::Fail(user.error());
  if (!*user) return fw::Fail(ecode::Auth);
  const std::string account = AccountOf((*user)->Id);
  // A full hashing pool answers 503 before the attempt is counted (attempts refused for
  // want of a thread must not add up to a lock).
  if (hashing_.Full()) return fw::Fail(fw::Error::Overloaded("password hashing is busy"));
  // Counted as wrong until the password is right.
  const ratelimit::Turn turn = limiter_.SignInTurn(ctx, account);
  if (turn == ratelimit::Turn::kRefused) return fw::Fail(ratelimit::TooManyRequests());
  const bool over = turn == ratelimit::Turn::kOverCeiling;
  const resetcode::Codes* codes = resets_.sign_in_codes;
  if (over) {
    if (codes == nullptr || resets_.mailer == nullptr) {
      return fw::Fail(ratelimit::TooManyRequests());
    }
    if (resetcode::Normal(in.Code).empty()) {
      auto sent = SendCode(*codes, (*user)->Id, (*user)->Email, true);
      if (!sent) return fw::Fail(sent.error());
      return fw::Fail(ecode::CodeRequired.Sub("sign_in_code_mailed"));
    }
    FW_TRY(limiter_.SignInFromAddress(ctx, account));
    auto right = codes->Matches(account, in.Code);
    if (!right) {
      limiter_.SignInGiveBack(ctx, account, false);
      spdlog::warn("sign-in refused, code not read: {}", right.error().What());
      return fw::Fail(ecode::Fail);
    }
    if (!*right) return fw::Fail(ecode::Params.Sub("sign_error"));
  }
  auto match = hashing_.Verify(in.Password, (*user)->PasswordHash);
  if (!match) {
    limiter_.SignInGiveBack(ctx, account, !over);
    return fw::Fail(match.error());  // the hashing pool is full: HTTP 503
  }
  if (!*match) return fw::Fail(ecode::Password);
  if (over) {
    auto taken = codes->Consume(account, in.Code);
    if (!taken) {
      spdlog::warn("sign-in refused, code not taken: {}", taken.error().What());
      return fw::Fail(ecode::Fail);
    }
    if (!*taken) return fw::Fail(ecode::Params.Sub("sign_error"));  // taken by another sign-in
  }
  limiter_.SignInGiveBack(ctx, account, !over);
  return std::move(**user);
}

fw::Result<model::UserSuccessOut> sUser::Register(const fw::Ctx& ctx,
                                                  const model::UserRegisterIn& in) const {
  FW_TRY(CheckPasswordLength(in.Password));
  if (in.Password != in.Password2) return fw::Fail(ecode::Password.Sub("password_mismatch"));
  // The address as the account holds it: trimmed, and one a code can be mailed to.
  auto address = mail::AccountAddress(in.Email);
  if (!address) return fw::Fail(address.error());
  FW_TRY(dao::Users.Ctx(ctx).Fits(
      model::do_::Users{.Username = UsernameOf(*address), .Email = *address}));
  FW_TRY(limiter_.RegisterAttempt(ctx, *address));
  FW_TRY(RefuseTwins(ctx, *address, in.Email));

  auto hash = hashing_.Hash(in.Password);
  if (!hash) return fw::Fail(HashFailure(hash.error()));

  model::do_::Users data;
  data.Username = UsernameOf(*address);
  data.PasswordHash = *hash;
  data.Email = *address;
  // The check again and the insert as one unit of work (the hash took a while): a conflict
  // with a concurrent registration of the same e-mail runs both again.
  auto done = dao::Users.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RefuseTwins(tx, *address, in.Email));
    auto id = dao::Users.Ctx(tx).Insert(data);
    if (!id) {
      // A concurrent registration of the same e-mail won the unique key on live e-mails.
      if (fw::db::IsDuplicateKey(id.error())) return fw::Fail(ecode::EmailExist);
      return fw::Fail(ecode::Fail.Sub("registration_failed"));
    }
    return fw::Ok();
  });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("registration_failed")));
  return model::UserSuccessOut{.Success = true};
}

fw::Result<model::UserTokenOut> sUser::Login(const fw::Ctx& ctx,
                                             const model::UserLoginIn& in) const {
  auto user = Authenticate(ctx, in);
  if (!user) return fw::Fail(user.error());

  // A failing author lookup signs the reader in as a plain user.
  auto author = IsApprovedAuthor(ctx, user->Id);
  const std::string role = (author && *author) ? "author" : "user";

  auto token = tokens_.GenerateToken(user->Id, role);
  if (!token) return fw::Fail(ecode::Fail.Sub("token_generation_failed"));
  return model::UserTokenOut{.Token = std::move(*token)};
}

fw::Result<model::UserTokenOut> sUser::AuthorLogin(const fw::Ctx& ctx,
                                                   const model::UserLoginIn& in) const {
  auto user = Authenticate(ctx, in);
  if (!user) return fw::Fail(user.error());

  auto author = IsApprovedAuthor(ctx, user->Id);
  if (!author) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (!*author) return fw::Fail(ecode::Auth.Sub("not_author"));

  auto token = tokens_.GenerateToken(user->Id, "author");
  if (!token) return fw::Fail(ecode::Fail.Sub("token_generation_failed"));
  return model::UserTokenOut{.Token = std::move(*token)};
}

fw::Result<bool> sUser::SendCode(const resetcode::Codes& codes, std::int64_t user_id,
                                 const std::string& email, bool sign_in) const {
  if (resets_.mailer == nullptr) return fw::Fail(mail::SendFailed());
  const std::string account = AccountOf(user_id);
  const char* purpose = sign_in ? "signin" : "reset";
  auto turn = limiter_.MailTurn(purpose, account);
  if (!turn) {
    spdlog::warn("one-time code not sent, mail turn not read: {}", turn.error().What());
    return fw::Fail(ecode::Fail);
  }
  if (!*turn) return false;  // one went out within the minute; it is still good
  auto code = codes.Issue(account);
  if (!code) {
    limiter_.GiveBackMailTurn(purpose, account);
    spdlog::warn("one-time code not made: {}", code.error().What());
    return fw::Fail(ecode::Fail);
  }
  // Blocks until the mail server answered (bounded by mail.timeoutMs).
  auto sent = resets_.mailer->Send(sign_in ? SignInMail(email, *code, codes.ttl_s())
                                           : ResetMail(email, *code, codes.ttl_s()));
  if (!sent) {
    codes.Withdraw(account, *code);  // nobody received it
    limiter_.GiveBackMailTurn(purpose, account);
    return fw::Fail(sent.error());
  }
  return true;
}

fw::Result<bool> sUser::SignMatches(std::int64_t user_id, const std::string& sign) const {
  if (resets_.fixed) return !resets_.fixed_code.empty() && SameText(sign, resets_.fixed_code);
  if (resets_.codes == nullptr) return false;
  auto same = resets_.codes->Matches(AccountOf(user_id), sign);
  if (!same) {
    spdlog::warn("password reset refused, code not read: {}", same.error().What());
    return fw::Fail(ecode::Fail);
  }
  return *same;
}

fw::Result<model::UserSuccessOut> sUser::Code(const fw::Ctx& ctx,
                                              const model::UserCodeIn& in) const {
  FW_TRY(limiter_.ResetAttempt(ctx));  // it tells whether an e-mail has an account
  auto user = FindByEmail(ctx, in.Email);
  if (!user) return fw::Fail(user.error());
  if (!*user) return fw::Fail(ecode::Params.Sub("email_not_found"));
  // With the configured code nothing is made or sent.
  if (!resets_.fixed) {
    if (resets_.codes == nullptr) return fw::Fail(mail::SendFailed());
    // To the address the account holds, never the one typed in the request; at most one mail a
    // minute (the codes sent before stay good).
    auto sent = SendCode(*resets_.codes, (*user)->Id, (*user)->Email, false);
    if (!sent) return fw::Fail(sent.error());
    if (!*sent) return fw::Fail(ratelimit::TooManyRequests());
  }
  return model::UserSuccessOut{.Success = true};
}

fw::Result<model::UserSuccessOut> sUser::EditPass(const fw::Ctx& ctx,
                                                  const model::UserEditPassIn& in) const {
  FW_TRY(CheckPasswordLength(in.Password));
  // Resets are limited per client address and locked per account and address after wrong
  // codes; when the limits cannot be checked (Redis unreachable) the reset is refused.
  FW_TRY(limiter_.ResetAttempt(ctx));
  auto user = FindByEmail(ctx, in.Email);
  if (!user) return fw::Fail(user.error());
  if (!*user) return fw::Fail(ecode::Params.Sub("email_not_found"));

  const std::int64_t id = (*user)->Id;
  const std::string account = AccountOf(id);
  FW_TRY(limiter_.ResetAllowed(ctx, account));  // counted as wrong until the code is right
  auto right = SignMatches(id, in.Sign);
  if (!right) {
    limiter_.ResetGiveBack(ctx, account);  // not compared after all
    return fw::Fail(right.error());
  }
  if (!*right) {
    FW_TRY(limiter_.ResetFailed(ctx, account));
    return fw::Fail(ecode::Params.Sub("sign_error"));
  }
  limiter_.ResetGiveBack(ctx, account);
  if (in.Password != in.Password2) return fw::Fail(ecode::Password.Sub("password_mismatch"));

  auto hash = hashing_.Hash(in.Password);
  if (!hash) return fw::Fail(HashFailure(hash.error()));

  // A mailed code is taken once: of two resets with the same code, the second finds none.
  if (!resets_.fixed) {
    auto taken = resets_.codes->Consume(account, in.Sign);
    if (!taken) {
      spdlog::warn("password reset refused, code not taken: {}", taken.error().What());
      return fw::Fail(ecode::Fail);
    }
    if (!*taken) return fw::Fail(ecode::Params.Sub("sign_error"));
  }
  model::do_::Users data;
  data.PasswordHash = *hash;
  auto updated = dao::Users.Ctx(ctx).WherePri(id).Update(data);
  if (!updated) return fw::Fail(ecode::Fail.Sub("password_update_failed"));
  // Whoever held a token of the account (the reason for many a reset) holds it no longer; the
  // answer waits for the revocation's second to pass, so the owner's next sign-in is not refused.
  if (auto revoked = tokens_.RevokeAllOf(id, "user", true); !revoked) {
    spdlog::warn("tokens of an account whose password was reset not revoked: {}",
                 revoked.error().What());
  }
  return model::UserSuccessOut{.Success = true};
}

fw::Result<model::UserInfoOut> sUser::Info(const fw::Ctx& ctx, const model::UserInfoIn& in) const {
  FW_TRY(reader::RequireSignedIn(in.UserId));
  auto user = FindById(ctx, in.UserId);
  if (!user) return fw::Fail(user.error());

  model::UserInfoOut out{
      .Id = user->Id,
      .Username = user->Username,
      .Email = user->Email,
      .Points = user->Points,
      .Avatar = user->Avatar,
      .BackgroundUrl = user->BackgroundUrl,
      .AttentionCount = user->AttentionCount,
  };
  // Any author record counts, whatever its status; a failing lookup reads as none.
  auto status = dao::Authors.Ctx(ctx)
                    .Where(dao::Authors.Columns().UserId, in.UserId)
                    .Array<std::int64_t>(dao::Authors.Columns().Status);
  if (status && !status->empty()) {
    out.AuthorStatus = static_cast<int>(status->front());
    out.IsAuthor = out.AuthorStatus == kAuthorApproved;
  }
  return out;
}

fw::Result<model::UserSuccessOut> sUser::Delete(const fw::Ctx& ctx,
                                                const model::UserDeleteIn& in) const {
  auto user = FindById(ctx, in.UserId);
  if (!user) return fw::Fail(user.error());
  auto match = hashing_.Verify(in.Password, user->PasswordHash);
  if (!match) return fw::Fail(match.error());  // the hashing pool is full: HTTP 503
  if (!*match) return fw::Fail(ecode::Password.Sub("password_incorrect"));

  const std::int64_t id = in.UserId;
  const catalogue::Catalogue& cache = catalogue_;
  auto done = dao::Users.Transaction(ctx, [id, &cache](const fw::Ctx& tx) -> fw::Status {
    // The account's row first, locked: a write for the reader running at the same time (each
    // locks this row first, see internal/logic/reader) ends before the rows below are removed,
    // or starts after the deletion and finds no live account.
    auto locked = dao::Users.Ctx(tx).WherePri(id).LockUpdate().Exists();
    if (!locked) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
    if (!*locked) return fw::Fail(ecode::Auth.Sub("user_not_found"));
    // The books the reader has a history row of have one reader less.
    if (!counters::ReadersGo(tx, OwnedBy(dao::UserReadHistory, tx, id))) {
      return fw::Fail(ecode::Fail.Sub("history_delete_failed"));
    }
    // Everything the reader owns, in this order; per-reader tables lose their rows, authors
    // and users keep theirs marked as deleted. Other counters kept elsewhere stay as they are.
    struct Step {
      fw::db::Query query;
      fw::Error failure;
    };
    const Step steps[] = {
        {OwnedBy(dao::UserReadRecords, tx, id), ecode::Fail.Sub("read_record_delete_failed")},
        {OwnedBy(dao::UserReadHistory, tx, id), ecode::Fail.Sub("history_delete_failed")},
        {OwnedBy(dao::Bookshelves, tx, id), ecode::Fail.Sub("bookshelf_delete_failed")},
        {OwnedBy(dao::UserFollowAuthors, tx, id), ecode::Fail.Sub("follow_author_delete_failed")},
        {OwnedBy(dao::BookRatings, tx, id), ecode::Fail.Sub("rating_delete_failed")},
        {OwnedBy(dao::UserChapterPurchases, tx, id), ecode::Fail.Sub("purchase_delete_failed")},
        {OwnedBy(dao::UserPointsLogs, tx, id), ecode::Fail.Sub("points_log_delete_failed")},
        {OwnedBy(dao::Feedbacks, tx, id), ecode::Fail.Sub("feedback_delete_failed")},
        {OwnedBy(dao::Authors, tx, id), ecode::Fail.Sub("author_delete_failed")},
        {dao::Users.Ctx(tx).WherePri(id), ecode::Fail.Sub("user_delete_failed")},
    };
    for (const auto& step : steps) {
      auto deleted = step.query.Delete();
      if (!deleted) return fw::Fail(step.failure);
    }
    catalogue::Changed(cache, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  // Every token of the account ends: the one this request came with and those of its other
  // sign-ins. Should Redis not take the entry, the tokens still write nothing (no live account).
  if (auto revoked = tokens_.RevokeAllOf(id, "user"); !revoked) {
    spdlog::warn("tokens of a deleted account not revoked: {}", revoked.error().What());
  }
  return model::UserSuccessOut{.Success = true};
}

fw::Result<model::UserSuccessOut> sUser::Logout(const fw::Ctx& /*ctx*/,
                                                const model::UserLogoutIn& in) const {
  tokens_.Revoke(in.Jti);
  return model::UserSuccessOut{.Success = true};
}

}  // namespace logic
