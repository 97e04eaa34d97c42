// The do record of `book_recommendations`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/book_recommendations.h"

namespace model::do_ {

FW_DB_DO_RECORD(BookRecommendations, BRIMLET_TABLE_BOOK_RECOMMENDATIONS)

}  // namespace model::do_
