// The permission model: the file (setting `permission.modelPath`) that states what a request, a
// policy rule and a grouping rule are, how rules combine, and how a request matches a rule.
// The enforcer of this system implements exactly one model, so the file is checked against it
// and refused, with a message naming what differs, when it states anything else. See
// model.cpp for the file format.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/error.h"

namespace policy {

struct Model {
  std::vector<std::string> request;   // role, path, method
  std::vector<std::string> policy;    // role, path, method, description
  std::vector<std::string> grouping;  // _, _
  std::string effect;
  std::string matcher;
};

fw::Result<Model> ParseModel(std::string_view text);
fw::Result<Model> LoadModel(const std::string& path);

}  // namespace policy
