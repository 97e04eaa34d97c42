// `page` and `size` as a client sends them, bound into a list record's fields and turned into
// the paging window of a query; and raw 64-bit extremes straight into the window.
//
// Input: the first 16 bytes, when present, are two raw 64-bit numbers; the rest is a query
// string (page=...&size=...).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>

#include "framework/core/context.h"
#include "framework/db/query.h"
#include "framework/http/binding.h"
#include "framework/http/request_builder.h"
#include "fuzz/drivers.h"
#include "internal/dao/books.h"

namespace fuzz {
namespace {

struct ListRecord {
  int Page = 0;
  std::int64_t Size = 0;
  static auto Fields() {
    using fw::http::Field;
    return std::tuple{Field("page", &ListRecord::Page, "", "页码"),
                      Field("size", &ListRecord::Size, "", "每页数量")};
  }
};

void Window(std::int64_t page, std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const fw::db::Query query(dao::Books.table(), fw::Ctx{});
  const fw::db::Query paged = query.Page(page, size);
  Check(paged.table() == query.table(), "paging keeps the table");
  const std::int64_t skipped = std::max<std::int64_t>(page, 1) - 1;
  if (size == 0) {
    Check(!paged.limit() && !paged.offset(), "size 0 reads every row");
  } else if (size > 0) {
    Check(paged.limit() == size, "the size is the row count");
    Check(paged.offset().has_value(), "a sized page has an offset");
    const std::int64_t offset = *paged.offset();
    Check(offset >= 0, "an offset is never negative");
    if (offset < kMax) {
      Check(offset % size == 0 && offset / size == skipped, "offset = (page - 1) * size");
    } else {
      Check(skipped >= kMax / size, "only an overflowing window is clamped to the end");
    }
  } else {
    // A negative size is kept, so that the read fails rather than reading everything.
    Check(paged.limit() == size, "a negative size is kept for the read to refuse");
    Check(!paged.offset() || *paged.offset() == 0, "no negative offset");
  }
  const fw::db::Query again = paged.Page(size, page).Limit(page);
  Check(again.limit() == page && !again.offset(), "Limit replaces the window");
}

}  // namespace

int FuzzPaging(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  if (size >= 16) {
    std::int64_t page = 0;
    std::int64_t count = 0;
    std::memcpy(&page, data, sizeof page);
    std::memcpy(&count, data + 8, sizeof count);
    Window(page, count);
    rest.remove_prefix(16);
  }
  fw::Request request;
  request.method = "GET";
  request.raw_query = std::string(rest);
  fw::http::BuildParams(request, {}, fw::http::BodyRules{});
  const auto bound = fw::http::BindRecord<ListRecord>(request);
  if (bound) Window(bound->Page, bound->Size);
  return 0;
}

}  // namespace fuzz
