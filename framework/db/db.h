// The data-access layer on MariaDB / MySQL: connection pool, queries, records, units of work and
// the base of the access objects.
#pragma once

#include "framework/db/dao.h"
#include "framework/db/database.h"
#include "framework/db/declare.h"
#include "framework/db/query.h"
#include "framework/db/record.h"
#include "framework/db/result.h"
#include "framework/db/table.h"
#include "framework/db/transaction.h"
#include "framework/db/value.h"
