// The do record of `user_follow_authors`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_follow_authors.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserFollowAuthors, BRIMLET_TABLE_USER_FOLLOW_AUTHORS)

}  // namespace model::do_
