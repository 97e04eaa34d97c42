// The declared record the binder drivers bind into: one field of every kind a request record
// can declare, with the rules the routes use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/http/binding.h"
#include "fuzz/drivers.h"

namespace fuzz {

// An object of a list field (like the progress items of a chapter list).
struct BoundItem {
  std::int64_t id = 0;
  std::string note;
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{Field("id", &BoundItem::id, "", "编号"),
                      Field("note", &BoundItem::note, "", "备注")};
  }
};

struct BoundRecord {
  std::string name;
  int status = 0;
  std::int64_t count = 0;
  std::uint64_t big = 0;
  double ratio = 0;
  bool flag = false;
  std::vector<std::int64_t> ids;
  std::vector<std::string> tags;
  std::string password;
  std::string password2;
  std::optional<fw::UploadFile> file;
  std::vector<BoundItem> items;
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{Field("name", &BoundRecord::name, "required#请输入名称", "名称"),
                      Field("status", &BoundRecord::status, "in:1,3", "状态"),
                      Field("count", &BoundRecord::count, "", "数量"),
                      Field("big", &BoundRecord::big, "", "无符号"),
                      Field("ratio", &BoundRecord::ratio, "", "比例"),
                      Field("flag", &BoundRecord::flag, "", "开关"),
                      Field("ids", &BoundRecord::ids, "", "编号列表"),
                      Field("tags", &BoundRecord::tags, "", "标签"),
                      Field("password", &BoundRecord::password, "", "密码"),
                      Field("password2", &BoundRecord::password2, "same:password", "确认"),
                      Field("file", &BoundRecord::file, "", "文件"),
                      Field("items", &BoundRecord::items, "", "条目")};
  }
};

// Binds `request` into the record and checks what a bound record promises.
inline void BindAndCheck(const fw::Request& request) {
  auto bound = fw::http::BindRecord<BoundRecord>(request);
  if (!bound) {
    Check(!bound.error().Message().empty(), "a refused binding has a message");
    return;
  }
  Check(request.params.contains("name"), "a required field was present");
  Check(bound->status == 0 || bound->status == 1 || bound->status == 3,
        "in:1,3 holds for a bound status");
  // A bound list of objects holds one record per object sent, in order.
  const auto items = request.params.find("items");
  if (items != request.params.end() && items->is_array()) {
    Check(bound->items.size() == items->size(), "one record per object of a list");
    for (std::size_t i = 0; i < bound->items.size(); ++i) {
      const auto id = (*items)[i].find("id");
      if (id != (*items)[i].end() && id->is_number_integer()) {
        Check(bound->items[i].id == id->get<std::int64_t>(), "an item keeps its id");
      }
    }
  } else if (items == request.params.end() || items->is_null()) {
    Check(bound->items.empty(), "an absent list binds empty");
  }
  // `same:` judges a sent, non-empty value only.
  const auto confirm = request.params.find("password2");
  if (confirm != request.params.end() && confirm->is_string() &&
      !confirm->get_ref<const std::string&>().empty()) {
    Check(bound->password == bound->password2, "same:password holds for a bound record");
  }
}

}  // namespace fuzz
