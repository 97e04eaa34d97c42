// Object-level access to the catalogue an author owns: books and, through them, chapters.
//
// The route policy admits every author to the back-office book and chapter routes; which books
// a given author may touch is decided here. Administrators act on every book. An author acts
// only on books whose author_id is the author's own live row in `authors` (found by the
// caller's users.id from the token, never from the request). Every other caller acts on none.
// Every refusal is `Denied` with no sub-key, and is made before anything is written.
#pragma once

#include <cstdint>

#include <string_view>

#include "framework/core/context.h"
#include "framework/db/db.h"
#include "internal/model/io/caller.h"

namespace logic::ownership {

// The books a caller may act on.
struct Scope {
  bool all = false;            // an administrator: every book, and unknown book ids too
  std::int64_t author_id = 0;  // otherwise: the caller's own authors.id
};

// The caller's scope. An author without a live author row, and any role other than author and
// administrator, is refused.
fw::Result<Scope> ScopeOf(const fw::Ctx& ctx, const model::Caller& caller);

// `author_id` (the owner a request names for a new or edited book) must be the caller's own.
fw::Status RequireOwnAuthor(const fw::Ctx& ctx, const model::Caller& caller,
                            std::int64_t author_id);

// The live book `book_id` must belong to the caller; a missing book counts as another's.
// `lock` reads the book row for update, so that inside a unit of work its owner cannot change
// before the unit's writes.
fw::Status RequireOwnBook(const fw::Ctx& ctx, const model::Caller& caller, std::int64_t book_id,
                          bool lock = false);

// The same for a scope already found (an operation that checks several books asks once).
fw::Status RequireOwnBook(const fw::Ctx& ctx, const Scope& scope, std::int64_t book_id,
                          bool lock = false);

// `query` (on a table whose `book_column` holds a books.id) narrowed to rows of the scope's
// live books; unchanged for an administrator.
fw::db::Query OnlyOwnBooks(const Scope& scope, const fw::db::Query& query,
                           std::string_view book_column);

}  // namespace logic::ownership
