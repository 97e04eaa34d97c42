// The memory a value holds, for caches that are bounded by bytes: the value itself and what it
// owns on the heap (the characters of texts beyond the short-text buffer, the elements of lists,
// nested records), walked through the fields a record declares (fw::Record). An estimate from
// above of what the allocator hands out, never of less.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "framework/core/fields.h"
#include "framework/core/traits.h"

namespace fw::cache {

template <class T>
std::size_t HeapBytes(const T& value);

namespace detail {

// What a text keeps on the heap: nothing while it fits its own buffer.
inline std::size_t TextHeap(const std::string& text) {
  return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

}  // namespace detail

// The heap bytes of `value` (not counting sizeof(T) itself).
template <class T>
std::size_t HeapBytes(const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    return detail::TextHeap(value);
  } else if constexpr (fw::IsOptional<T>::value) {
    return value ? HeapBytes(*value) : 0;
  } else if constexpr (fw::IsVector<T>::value) {
    std::size_t bytes = value.capacity() * sizeof(typename T::value_type);
    for (const auto& element : value) bytes += HeapBytes(element);
    return bytes;
  } else if constexpr (fw::Record<T>) {
    std::size_t bytes = 0;
    std::apply([&](const auto&... field) { ((bytes += HeapBytes(value.*(field.member))), ...); },
               T::Fields());
    return bytes;
  } else {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>,
                  "HeapBytes: a member of a type it cannot walk");
    return 0;
  }
}

// The bytes `value` takes in all: itself and its heap.
template <class T>
std::size_t Bytes(const T& value) {
  return sizeof(T) + HeapBytes(value);
}

}  // namespace fw::cache
