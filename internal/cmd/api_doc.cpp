/*
 * Derives the access note and token use of each route from the permission policy, and builds the
 * Markdown introduction with its table of codes. For a guarded route, the declared path is made
 * concrete, the roles are tried from the lowest up, and the first one admitted decides both the
 * note and the token use. Routes outside the guarded group skip the policy. The code table takes
 * its messages from the i18n catalogue, and most codes from the error objects themselves.
 */
#include "internal/cmd/api_doc.h"

#include <array>
#include <utility>

#include "utility/ecode/ecode.h"
#include "utility/i18n/i18n.h"
#include "utility/policy/enforcer.h"

namespace cmd {
namespace {

// Ordered from lowest to highest. LowestRole returns the first match and AccessNote lists
// everything from the match onward, so a changed order would make both wrong.
constexpr std::array<std::string_view, 4> kRoles = {"guest", "user", "author", "admin"};

// A path the policy can judge: every "{name}" segment becomes a value.
std::string ConcretePath(std::string_view declared) {
  std::string out;
  std::size_t start = 0;
  // For "/book/{id}" the segments are "", "book" and "{id}", giving "/book/1". After the last
  // segment start becomes size + 1, which ends the loop; empty segments are dropped, so doubled or
  // trailing slashes vanish.
  while (start <= declared.size()) {
    std::size_t end = declared.find('/', start);
    if (end == std::string_view::npos) end = declared.size();
    const std::string_view segment = declared.substr(start, end - start);
    if (!segment.empty()) {
      out += '/';
      out += segment.starts_with('{') && segment.ends_with('}') ? std::string_view("1") : segment;
    }
    start = end + 1;
  }
  // Reached with nothing collected for "" and "/", which both become "/".
  return out.empty() ? std::string("/") : out;
}

std::string AccessNote(std::string_view lowest) {
  if (lowest.empty()) {
    return "**Access:** no role. The permission policy holds no rule for this route, so every "
           "caller, administrators included, is refused with code 7.";
  }
  if (lowest == "guest") {
    return "**Access:** everyone (lowest role: guest). Without a token the caller is a guest; "
           "with one, the token's role and id are used.";
  }
  std::string roles;
  // Turns true at the lowest role and stays so, which lists that role and those above it: "author"
  // gives "author, admin".
  bool on = false;
  for (std::string_view role : kRoles) {
    if (role == lowest) on = true;
    if (!on) continue;
    if (!roles.empty()) roles += ", ";
    roles += role;
  }
  return "**Access:** lowest role **" + std::string(lowest) + "** (" + roles +
         "). Send the token of a sign-in as `Authorization: Bearer <token>`; other callers get "
         "code 7.";
}

std::string Row(int code, std::string_view key, std::string_view meaning) {
  // Both languages are fetched explicitly, so the table reads the same whatever the language of
  // the request.
  const auto& catalogue = i18n::I18n::GetInstance();
  return "| " + std::to_string(code) + " | " + std::string(meaning) + " | " +
         catalogue.Translate(i18n::kEnUS, key) + " / " + catalogue.Translate(i18n::kZhCN, key) +
         " |\n";
}

}  // namespace

std::string LowestRole(const policy::Enforcer& enforcer, std::string_view method,
                       std::string_view path) {
  const std::string concrete = ConcretePath(path);
  // Stops at the first role admitted; higher roles are not asked.
  for (std::string_view role : kRoles) {
    if (enforcer.HasPermission(role, concrete, method)) return std::string(role);
  }
  return {};
}

void DescribeAccess(fw::http::Router& router, const fw::http::Group& guarded,
                    const policy::Enforcer& enforcer) {
  // The callback holds `guarded` and `enforcer` by reference, so both must be alive whenever it
  // runs.
  router.Describe([&](const fw::http::Route& route, fw::http::RouteDoc& doc) {
    // Groups are compared by address: a copy of the guarded group would match no route, and all
    // would be described as public.
    if (route.group != &guarded) {
      doc.access = "**Access:** public. No token is read and no permission is checked.";
      doc.token = fw::http::TokenUse::kNone;
      return;
    }
    const std::string lowest = LowestRole(enforcer, route.method, route.meta.path);
    doc.access = AccessNote(lowest);
    // An empty result, where no role is admitted, also falls under kRequired.
    doc.token = lowest == "guest" ? fw::http::TokenUse::kOptional : fw::http::TokenUse::kRequired;
  });
}

std::string ApiIntroduction() {
  std::string text =
      "The JSON API of the book-reading server: the reader app and the back office "
      "([console](/console/)).\n\n"
      "**Envelope.** Every routed answer is HTTP 200 with `{\"code\": N, \"message\": \"...\", "
      "\"data\": ...}`: code 0 and `data` on success; otherwise the code below, the message in "
      "the request's language and `data` null. Only the transport's own refusals are plain "
      "text: 404 for an undeclared route, 413/414/431 for oversize requests, 503 when the "
      "server is full or stopping, 500 for an unexpected failure.\n\n"
      "**Language.** zh-CN or en-US: the first element of `Accept-Language`, else the `lang` "
      "parameter, else `X-Language`; en-US otherwise.\n\n"
      "**Tokens.** `/admin/login`, `/author/login` and `/user/login` answer a token; press "
      "*Authorize* and paste it (without `Bearer `). Each operation names the lowest role the "
      "permission policy admits; roles inherit guest < user < author < admin.\n\n"
      "**Paging.** Lists take `page` (below 1 counts as 1) and `size` (0: every row) and "
      "answer `total` (all matching rows) beside `list` (null when empty).\n\n"
      "**Codes.**\n\n| code | meaning | message (en-US / zh-CN) |\n|---|---|---|\n";
  // The text so far ends with the table's header lines, so rows must follow directly; a blank line
  // between them would end the Markdown table.
  text += Row(0, "success", "success");
  // Code and message key are read from each error object, so a change there reaches the table;
  // only the meaning is written here.
  const std::pair<const fw::Error*, std::string_view> named[] = {
      {&ecode::Fail, "a failure; the message names it (its sub-key)"},
      {&ecode::InvalidOperation,
       "refused: a malformed or revoked token, too many attempts, an operation not allowed"},
      {&ecode::Params, "a parameter the operation refuses (for example an existing name)"},
      {&ecode::Logout, "the route needs a signed-in caller"},
      {&ecode::Denied, "the caller's role may not call this route"},
      {&ecode::Expire, "the token has expired"},
      {&ecode::Auth, "unknown account, or not found for this caller"},
      {&ecode::Password, "wrong password"},
      {&ecode::EmailExist, "the e-mail address is taken"},
      {&ecode::NotFound, "the addressed record does not exist"},
  };
  for (const auto& [error, meaning] : named) {
    text += Row(error->code(), error->message_key(), meaning);
  }
  // These codes are plain constants, so their message keys are spelled out and must match the
  // catalogue.
  text += Row(fw::kCodeValidation, "params_error", "the request failed validation");
  text += Row(fw::kCodeDatabase, "server_error", "a database failure");
  text += Row(fw::kCodeUnknownOutcome, "outcome_unknown",
              "the write's commit got no answer: check before trying again");
  // Written by hand because Row takes a single code, and these rows cover ranges with no one
  // message.
  text +=
      "| 10001-10007 | sign-in reward details (the message names the failure) | |\n"
      "| 10010-10015 | the daily sign-in (the message names the failure) | |\n";
  return text;
}

}  // namespace cmd
