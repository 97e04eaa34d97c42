// The read records of the model layer, checked against the declarations of their tables.
#pragma once

#include "framework/core/error.h"

namespace model {

// Every read record of internal/model (the shared shapes and the service records read from
// rows), each checked by fw::db::CheckRecord: its columns are declared columns of its one
// table, its relations lead to records of the related tables. Start-up runs it before anything
// else and refuses to start on a failure, which names the record and the table. The do and
// entity records are derived from the declarations themselves and need no check.
fw::Status CheckReadRecords();

}  // namespace model
