// The OpenAPI 3 document of the declared routes, generated from their declarations.
#pragma once

#include <nlohmann/json.hpp>

#include "framework/http/router.h"

namespace fw::http {

nlohmann::ordered_json OpenApiDocument(const Router& router);

}  // namespace fw::http
