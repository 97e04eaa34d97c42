// The do record of `books`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/books.h"

namespace model::do_ {

FW_DB_DO_RECORD(Books, BRIMLET_TABLE_BOOKS)

}  // namespace model::do_
