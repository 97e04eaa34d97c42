// What readers attached to books, removed when the books go (author and book deletion).
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/context.h"

namespace logic::cascade {

// Inside the caller's unit of work `tx`, in this order: soft-deletes the chapters of `book_ids`,
// then removes their reading records, reading history, shelf rows, ratings and chapter
// purchases, and sets the books' counters of chapters and readers to zero. The books themselves
// are left to the caller, which holds their rows locked. Each failure is the coded error of its
// step.
fw::Status RemoveBookTraces(const fw::Ctx& tx, const std::vector<std::int64_t>& book_ids);

}  // namespace logic::cascade
