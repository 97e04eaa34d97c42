// A category as lists and other records carry it.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/categories.h"

namespace model {

struct Category {
  std::int64_t id = 0;
  std::string name;
  std::int64_t channel = 0;

  // How clients receive it (keys in this order).
  static auto Fields() {
    using fw::Field;
    return std::tuple{Field("id", &Category::id, "", "分类ID"),
                      Field("name", &Category::name, "", "分类名称"),
                      Field("channel", &Category::channel, "", "频道：1 男频，2 女频")};
  }
  static auto Columns() {
    return std::tuple{fw::db::Col(CategoriesColumns::Id, &Category::id),
                      fw::db::Col(CategoriesColumns::Name, &Category::name),
                      fw::db::Col(CategoriesColumns::Channel, &Category::channel)};
  }
};

}  // namespace model
