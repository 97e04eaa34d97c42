// The do record of `user_chapter_purchases`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_chapter_purchases.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserChapterPurchases, BRIMLET_TABLE_USER_CHAPTER_PURCHASES)

}  // namespace model::do_
