// The do record of `book_ratings`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/book_ratings.h"

namespace model::do_ {

FW_DB_DO_RECORD(BookRatings, BRIMLET_TABLE_BOOK_RATINGS)

}  // namespace model::do_
