/*
 * Header lookup and replacement scan the list linearly with names compared ignoring case, and
 * recycling empties a whole request state in place. Header slots past the current size stay
 * allocated as spares, so removing fields moves the size and never erases a slot. A field added to
 * the request state must also be reset in Recycle, or its value reaches the connection's next
 * request.
 */
#include "framework/core/request.h"

#include <algorithm>
#include <cctype>

namespace fw {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, hence the cast for bytes
           // from 0x80 up.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

void Headers::Set(std::string_view name, std::string_view value) {
  // The first field of that name takes the value; later ones leave (the rest keep their order).
  std::size_t kept = 0;
  bool set = false;
  for (std::size_t i = 0; i < size_; ++i) {
    if (EqualsIgnoreCase(items_[i].first, name)) {
      if (set) continue;
      items_[i].second.assign(value);
      set = true;
    }
    // Swapping rather than moving keeps dropped texts as spares: setting X in X, B, X, C gives X,
    // B, C with the old X in slot 3.
    if (kept != i) std::swap(items_[kept], items_[i]);
    ++kept;
  }
  size_ = kept;
  if (!set) Add(name, value);
}

std::string Headers::Get(std::string_view name) const {
  for (const auto& [key, value] : items()) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

bool Headers::Has(std::string_view name) const {
  const auto fields = items();
  return std::any_of(fields.begin(), fields.end(),
                     [&](const auto& item) { return EqualsIgnoreCase(item.first, name); });
}

void Headers::Clear() {
  // Unusually long texts are given back rather than kept as spare room.
  for (std::size_t i = 0; i < size_; ++i) {
    if (items_[i].first.capacity() > 1024) std::string().swap(items_[i].first);
    if (items_[i].second.capacity() > 1024) std::string().swap(items_[i].second);
  }
  // The remaining texts keep their old content until Emplace clears the slot on reuse.
  size_ = 0;
}

namespace {
// Buffers that grew beyond this for one large request are given back rather than kept.
constexpr std::size_t kKeptCapacity = 64 * 1024;

void Empty(std::string& text) {
  if (text.capacity() > kKeptCapacity) {
    std::string().swap(text);
  } else {
    text.clear();
  }
}
}  // namespace

void RequestState::Recycle() {
  request.method.clear();
  request.path.clear();
  request.raw_path.clear();
  request.raw_query.clear();
  request.headers.Clear();
  Empty(request.body);
  request.remote_address.clear();
  request.request_id.clear();
  if (request.params.is_object()) {
    request.params.clear();
  } else {
    // clear() keeps the JSON type, so an array or scalar has to be replaced to give an empty
    // object again.
    request.params = nlohmann::json::object();
  }
  request.files.clear();
  request.body_error.reset();
  response.status = 0;
  response.headers.Clear();
  response.content_type.clear();
  Empty(response.body);
  response.envelope_code.reset();
  id = 0;
  role.clear();
  jti.clear();
  language.clear();
  generations.Clear();
  causal = false;
  database_time = {};
  error.reset();
  result = nullptr;
  route_path.clear();
}

}  // namespace fw
