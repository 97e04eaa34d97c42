// The permission policy: model file, rules, the enforcer and its start-up.
#pragma once

#include "utility/policy/builtin_rules.h"
#include "utility/policy/enforcer.h"
#include "utility/policy/model.h"
#include "utility/policy/rules.h"
#include "utility/policy/setup.h"
