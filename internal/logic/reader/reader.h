// The reader an operation writes for must still have a live account.
//
// A token outlives nothing it names: a reader's token is checked for revocation, not against
// the account. Every unit of work that writes for a reader therefore first finds the reader's
// live `users` row, and locks it until the unit ends, so that the deletion of the account (whose
// unit locks the same row first) and the write run one after the other: a write that comes
// second finds no live row and writes nothing; a deletion that comes second removes what the
// write left.
#pragma once

#include <cstdint>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "internal/model/user.h"

namespace logic::reader {

// A reader-scoped operation needs a signed-in reader: `user_id` 0 (the caller has no reader
// account: a guest, or an administrator, whose id names no reader; see
// internal/controller/caller.h) answers Logout. The services check it, not the controllers.
fw::Status RequireSignedIn(std::int64_t user_id);

// The live account `user_id` must exist; its row is read FOR UPDATE (within the caller's unit
// of work, when the context carries one). No live row: NotFound with user_not_found; a failed
// read: `failed`, the caller's own coded failure.
fw::Status RequireLive(const fw::Ctx& ctx, std::int64_t user_id, const fw::Error& failed);

// An account's e-mail address is answered only to administrators and to that account itself
// (`reader_id`, the caller's reader id): in any other answer that shows the account (an
// author's page, for one) it is the empty text.
void KeepEmailPrivate(const fw::Ctx& ctx, std::int64_t reader_id, model::User& user);

}  // namespace logic::reader
