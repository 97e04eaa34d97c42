/*
 * Decides which books a caller may act on, from the caller's role and author row. ScopeOf turns
 * the caller into a scope; the other functions test an author id or a book against that scope, or
 * narrow a query to it. A failed database read comes back as its own coded error, apart from a
 * refusal.
 */
#include "internal/logic/ownership/ownership.h"

#include <fmt/format.h>

#include "internal/dao/authors.h"
#include "internal/dao/books.h"
#include "utility/ecode/ecode.h"

namespace logic::ownership {

fw::Result<Scope> ScopeOf(const fw::Ctx& ctx, const model::Caller& caller) {
  if (caller.Role == "admin") return Scope{.all = true};
  // An id of 0 is refused before the lookup, so it cannot match an author row whose UserId is 0.
  if (caller.Role != "author" || caller.Id == 0) return fw::Fail(ecode::Denied);
  auto ids = dao::Authors.Ctx(ctx)
                 .Where(dao::Authors.Columns().UserId, caller.Id)
                 .Limit(1)
                 .Array<std::int64_t>(dao::Authors.Columns().Id);
  if (!ids) return fw::Fail(ecode::Fail.Sub("author_query_failed"));
  if (ids->empty()) return fw::Fail(ecode::Denied);
  return Scope{.author_id = ids->front()};
}

fw::Status RequireOwnAuthor(const fw::Ctx& ctx, const model::Caller& caller,
                            std::int64_t author_id) {
  auto scope = ScopeOf(ctx, caller);
  if (!scope) return fw::Fail(scope.error());
  // `all` is tested first because author_id stays 0 in an administrator's scope.
  if (!scope->all && scope->author_id != author_id) return fw::Fail(ecode::Denied);
  return fw::Ok();
}

fw::Status RequireOwnBook(const fw::Ctx& ctx, const model::Caller& caller, std::int64_t book_id,
                          bool lock) {
  auto scope = ScopeOf(ctx, caller);
  if (!scope) return fw::Fail(scope.error());
  return RequireOwnBook(ctx, *scope, book_id, lock);
}

fw::Status RequireOwnBook(const fw::Ctx& ctx, const Scope& scope, std::int64_t book_id, bool lock) {
  // An administrator returns before the query, so `lock` takes no row lock for that scope.
  if (scope.all) return fw::Ok();
  const auto& c = dao::Books.Columns();
  // Id and owner are matched in one query, so the answer does not tell an author whether a refused
  // book exists.
  auto query = dao::Books.Ctx(ctx).WherePri(book_id).Where(c.AuthorId, scope.author_id);
  auto owned = (lock ? query.LockUpdate() : query).Exists();
  if (!owned) return fw::Fail(ecode::Fail.Sub("book_query_failed"));
  if (!*owned) return fw::Fail(ecode::Denied);
  return fw::Ok();
}

fw::db::Query OnlyOwnBooks(const Scope& scope, const fw::db::Query& query,
                           std::string_view book_column) {
  if (scope.all) return query;
  const auto& c = dao::Books.Columns();
  // One statement: the author's live books as a subquery, the author id bound.
  return query.WhereInSelect(book_column,
                             dao::Books.Ctx(query.ctx()).Where(c.AuthorId, scope.author_id), c.Id);
}

}  // namespace logic::ownership
