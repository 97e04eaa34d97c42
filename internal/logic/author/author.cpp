#include "internal/logic/author/author.h"

#include <algorithm>
#include <string_view>

#include "framework/db/db.h"
#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "internal/dao/user_follow_authors.h"
#include "internal/dao/users.h"
#include "internal/logic/cascade/book_traces.h"
#include "internal/logic/reader/reader.h"
#include "internal/model/do/authors.h"
#include "internal/model/do/users.h"
#include "utility/ecode/ecode.h"
#include "utility/mail/mail.h"

namespace logic {
namespace {

// The answer of every successful application, in every language.
constexpr const char* kApplyMessage = "Please wait patiently for the management review";

// The live author row with this id must exist; `lock` reads it for update.
fw::Status RequireAuthor(const fw::Ctx& ctx, std::int64_t id, bool lock = false) {
  auto query = dao::Authors.Ctx(ctx).WherePri(id);
  auto exists = (lock ? query.LockUpdate() : query).Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("author_not_found"));
  return fw::Ok();
}

// The account must not have a live author row yet.
fw::Status RequireNoAuthorOf(const fw::Ctx& ctx, std::int64_t user_id) {
  auto taken = dao::Authors.Ctx(ctx).Where(dao::Authors.Columns().UserId, user_id).Exists();
  if (!taken) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (*taken) return fw::Fail(ecode::Params.Sub("author_user_exists"));
  return fw::Ok();
}

// Inserts the author row. A concurrent Create or Apply for the same account may pass the check
// above; the unique key on one live author per account refuses the second row.
fw::Status InsertAuthor(const fw::Ctx& ctx, const model::do_::Authors& row) {
  auto id = dao::Authors.Ctx(ctx).Insert(row);
  if (!id) {
    if (fw::db::IsDuplicateKey(id.error())) {
      return fw::Fail(ecode::Params.Sub("author_user_exists"));
    }
    return fw::Fail(ecode::Fail.Sub("author_create_failed"));
  }
  return fw::Ok();
}

// The fields "id, pen_name" of an author row.
struct AuthorBasics {
  std::int64_t id = 0;
  std::string penName;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::AuthorsColumns::Id, &AuthorBasics::id),
                      fw::db::Col(model::AuthorsColumns::PenName, &AuthorBasics::penName)};
  }
};

// The sign-in e-mail of an account the back office makes: empty (no sign-in), or an address as
// registration takes it (mail::AccountAddress, the one rule of account addresses), typed without
// white space around it and within the column's 191 characters. A malformed address would make
// an account nobody can sign in to.
fw::Status CheckAccountEmail(std::string_view email) {
  if (email.empty()) return fw::Ok();
  auto address = mail::AccountAddress(email);
  if (!address || *address != email || email.size() > 191) {
    return fw::Fail(ecode::Params.Sub("email_invalid"));
  }
  return fw::Ok();
}

fw::Error HashFailure(const fw::Error& error) {
  return error.code() == fw::kCodeOverloaded ? error
                                             : ecode::Fail.Sub("password_encryption_failed");
}

}  // namespace

fw::Result<model::AuthorCRUDOut> sAuthor::Create(const fw::Ctx& ctx,
                                                 const model::AuthorAddIn& in) const {
  FW_TRY(CheckAccountEmail(in.Email));
  FW_TRY(dao::Authors.Ctx(ctx).Fits(
      model::do_::Authors{.PenName = in.PenName, .Bio = in.Bio, .Status = in.Status}));
  auto done = dao::Authors.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireNoAuthorOf(tx, in.UserId));

    const auto& users = dao::Users.Columns();
    auto account = dao::Users.Ctx(tx).WherePri(in.UserId).Array<std::string>(users.Email);
    if (!account) return fw::Fail(ecode::Fail.Sub("author_query_failed"));

    std::int64_t user_id = in.UserId;
    if (!account->empty()) {
      // An existing account keeps its own e-mail: another one is refused, not ignored.
      if (!in.Email.empty() && in.Email != account->front()) {
        return fw::Fail(ecode::Params.Sub("author_email_for_new_account"));
      }
    } else {
      // No live account has that id: the author gets a new one, with the default password and
      // the e-mail given (none: the author cannot sign in). From here on its id is used, not
      // the one in the request.
      if (!in.Email.empty()) {
        auto taken = dao::Users.Ctx(tx).Where(users.Email, in.Email).Exists();
        if (!taken) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
        if (*taken) return fw::Fail(ecode::EmailExist);
      }
      if (default_password_.empty()) return fw::Fail(ecode::Fail.Sub("password_encryption_failed"));
      auto hash = hashing_.Hash(default_password_);
      if (!hash) return fw::Fail(HashFailure(hash.error()));
      model::do_::Users user;
      user.Username = in.PenName;
      user.PasswordHash = *hash;
      if (!in.Email.empty()) user.Email = in.Email;
      auto id = dao::Users.Ctx(tx).Insert(user);
      if (!id) {
        // A concurrent registration of the same e-mail won the unique key on live e-mails.
        if (!in.Email.empty() && fw::db::IsDuplicateKey(id.error())) {
          return fw::Fail(ecode::EmailExist);
        }
        return fw::Fail(ecode::Fail.Sub("author_create_failed"));
      }
      user_id = *id;
    }

    model::do_::Authors row;
    row.UserId = user_id;
    row.PenName = in.PenName;
    row.Bio = in.Bio;
    row.Status = in.Status;
    FW_TRY(InsertAuthor(tx, row));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("author_create_failed")));
  return model::AuthorCRUDOut{.Success = true};
}

fw::Result<model::AuthorCRUDOut> sAuthor::Update(const fw::Ctx& ctx,
                                                 const model::AuthorEditIn& in) const {
  // All three columns are written: an absent bio writes empty text, an absent status 0.
  model::do_::Authors row;
  row.PenName = in.PenName;
  row.Bio = in.Bio;
  row.Status = in.Status;
  FW_TRY(dao::Authors.Ctx(ctx).Fits(row));
  FW_TRY(RequireAuthor(ctx, in.Id));
  auto updated = dao::Authors.Ctx(ctx).WherePri(in.Id).Update(row);
  if (!updated) return fw::Fail(ecode::Fail.Sub("author_update_failed"));
  catalogue::Changed(catalogue_, ctx, {catalogue::Part::kBooks});
  return model::AuthorCRUDOut{.Success = true};
}

fw::Result<model::AuthorCRUDOut> sAuthor::Delete(const fw::Ctx& ctx,
                                                 const model::AuthorDelIn& in) const {
  FW_TRY(RequireAuthor(ctx, in.Id));
  auto done = dao::Authors.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    const auto& follows = dao::UserFollowAuthors.Columns();
    auto unfollowed = dao::UserFollowAuthors.Ctx(tx).Where(follows.AuthorId, in.Id).Delete();
    if (!unfollowed) return fw::Fail(ecode::Fail.Sub("follow_author_delete_failed"));

    // The author's books locked first: chapter writes into them wait for this unit (or went
    // first and are deleted with the books).
    const auto& books = dao::Books.Columns();
    auto of_author = dao::Books.Ctx(tx).Where(books.AuthorId, in.Id);
    auto ids = of_author.LockUpdate().Array<std::int64_t>(books.Id);
    if (!ids) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
    if (!ids->empty()) {
      FW_TRY(cascade::RemoveBookTraces(tx, *ids));
      auto deleted = of_author.Delete();
      if (!deleted) return fw::Fail(ecode::Fail.Sub("book_delete_failed"));
    }

    auto deleted = dao::Authors.Ctx(tx).WherePri(in.Id).Delete();
    if (!deleted) return fw::Fail(ecode::Fail.Sub("author_delete_failed"));
    // Their books and the books' chapters went with them.
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks, catalogue::Part::kChapters});
    return fw::Ok();
  });
  if (!done) return fw::Fail(done.error());
  return model::AuthorCRUDOut{.Success = true};
}

fw::Result<model::AuthorApplyOut> sAuthor::Apply(const fw::Ctx& ctx,
                                                 const model::AuthorApplyIn& in) const {
  // Only a signed-in reader applies (an administrator's id names no account).
  if (in.UserId == 0) return fw::Fail(ecode::Denied);
  model::do_::Authors row;
  row.UserId = in.UserId;
  row.PenName = in.PenName;
  row.Bio = in.Bio;
  row.Status = 2;  // waiting for review
  FW_TRY(dao::Authors.Ctx(ctx).Fits(row));
  // One unit of work, so that a conflict with a concurrent application runs the check again.
  auto done = dao::Authors.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(reader::RequireLive(tx, in.UserId, ecode::Fail.Sub("author_query_failed")));
    FW_TRY(RequireNoAuthorOf(tx, in.UserId));
    FW_TRY(InsertAuthor(tx, row));
    catalogue::Changed(catalogue_, tx, {catalogue::Part::kBooks});
    return fw::Ok();
  });
  if (!done) return fw::Fail(ecode::CodedOr(done.error(), ecode::Fail.Sub("author_create_failed")));
  return model::AuthorApplyOut{.Success = true, .Msg = kApplyMessage};
}

fw::Result<model::AuthorReviewOut> sAuthor::Review(const fw::Ctx& ctx,
                                                   const model::AuthorReviewIn& in) const {
  FW_TRY(RequireAuthor(ctx, in.AuthorId));
  model::do_::Authors row;
  row.Status = in.Status;
  auto updated = dao::Authors.Ctx(ctx).WherePri(in.AuthorId).Update(row);
  if (!updated) return fw::Fail(ecode::Fail.Sub("author_review_failed"));
  catalogue::Changed(catalogue_, ctx, {catalogue::Part::kBooks});
  return model::AuthorReviewOut{.Success = true};
}

fw::Result<model::AuthorDetailOut> sAuthor::Detail(const fw::Ctx& ctx,
                                                   const model::AuthorDetailIn& in) const {
  auto found =
      dao::Authors.Ctx(ctx).WherePri(in.AuthorId).WithAll().OneAs<model::AuthorDetailOut>();
  if (!found) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (!*found) return fw::Fail(ecode::NotFound.Sub("author_not_found"));
  model::AuthorDetailOut out = std::move(**found);
  reader::KeepEmailPrivate(ctx, in.UserId, out.user);

  if (in.UserId != 0) {
    const auto& follows = dao::UserFollowAuthors.Columns();
    auto followed = dao::UserFollowAuthors.Ctx(ctx)
                        .Where(follows.UserId, in.UserId)
                        .Where(follows.AuthorId, in.AuthorId)
                        .Exists();
    if (!followed) return fw::Fail(ecode::Fail.Sub("user_follow_author_query_failed"));
    out.isFollowed = *followed;
  }

  auto works = dao::Books.Ctx(ctx).Where(dao::Books.Columns().AuthorId, in.AuthorId).Count();
  if (!works) return fw::Fail(ecode::Fail.Sub("author_book_count_failed"));
  out.worksCount = *works;
  return out;
}

fw::Result<model::AuthorInfoOut> sAuthor::AuthorInfo(const fw::Ctx& ctx,
                                                     const model::AuthorInfoIn& in) const {
  const auto& c = dao::Authors.Columns();
  auto mine = dao::Authors.Ctx(ctx).Where(c.UserId, in.UserId);
  auto exists = mine.Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("author_not_found"));
  // The status is not looked at: a waiting or rejected row answers too.
  auto row = mine.OneAs<AuthorBasics>();
  if (!row || !*row) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  return model::AuthorInfoOut{.Id = (*row)->id, .PenName = (*row)->penName, .Role = "author"};
}

fw::Result<model::AuthorListOut> sAuthor::List(const fw::Ctx& ctx,
                                               const model::AuthorListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.PenName));
  const auto& c = dao::Authors.Columns();
  auto query = dao::Authors.Ctx(ctx);
  if (!in.PenName.empty()) {
    query = query.WhereContains(c.PenName, in.PenName, dao::Authors.PenNameIndex());
  }
  if (in.Status != 0) query = query.Where(c.Status, in.Status);
  // No order: rows come in the order of the index that finds the page's ids. The total of these
  // conditions is kept. Errors pass up unchanged.
  auto paged =
      listing::Page(query, in.Page, in.Size, limits_.max_page_rows).DeferredPage().WithAll();
  auto page = catalogue::Page<model::AuthorListItem>(catalogue_, ctx, {catalogue::Part::kBooks},
                                                     paged, catalogue::Rows::kRead);
  if (!page) return fw::Fail(page.error());
  return model::AuthorListOut{.Total = page->total, .List = std::move(page->list)};
}

}  // namespace logic
