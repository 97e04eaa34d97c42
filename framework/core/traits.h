// Type traits the framework's record machinery shares: which member types are lists and which
// may be unset (binding, the JSON answer, the API document, row reading, the cache's sizes).
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

namespace fw {

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace fw
