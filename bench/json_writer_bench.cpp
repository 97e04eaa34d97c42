// bench_json_writer: the cost of writing one GET /category answer (a page of 20 of 40
// categories) into the response body, two ways:
//   tree    the record converted into an ordered_json tree, copied into the envelope's tree and
//           dumped (how answers were written before);
//   direct  the envelope written into the body and the record written in place by the
//           streaming writer, through the handler's data writer (how they are written now).
// Prints the time and the heap allocations per answer of each, and checks both give the same
// bytes.
//
// usage: bench_json_writer [ITERATIONS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/category/v1/category.h"
#include "framework/http/json_writer.h"

namespace {

// Heap allocations made by this process (the bench is single-threaded).
std::size_t g_allocations = 0;

}  // namespace

// GCC takes the free() of a replaced operator delete for a mismatch with operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using nlohmann::ordered_json;
using Res = api::category::v1::ListRes;

constexpr const char* kMessage = "操作成功";

// The tree the answer used to be built into: key order from the declaration, empty lists null.
template <class T>
ordered_json Tree(const T& value) {
  if constexpr (fw::Record<T>) {
    ordered_json out = ordered_json::object();
    std::apply([&](const auto&... decl) { ((out[decl.json] = Tree(value.*decl.member)), ...); },
               T::Fields());
    return out;
  } else if constexpr (fw::IsVector<T>::value) {
    if (value.empty()) return nullptr;
    ordered_json out = ordered_json::array();
    for (const auto& item : value) out.push_back(Tree(item));
    return out;
  } else {
    return ordered_json(value);
  }
}

std::string WriteByTree(const Res& res) {
  const std::optional<ordered_json> result = Tree(res);  // the handler's result
  ordered_json envelope = ordered_json::object();        // the response middleware
  envelope["code"] = 0;
  envelope["message"] = kMessage;
  envelope["data"] = result ? *result : ordered_json(nullptr);
  return envelope.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string WriteDirect(const Res& res) {
  const fw::DataWriter result = fw::http::DataOf(res);  // the handler's result
  std::string body;                                     // the response middleware
  body.reserve(1024);
  body.append(R"({"code":)");
  fw::http::WriteInt(body, 0);
  body.append(R"(,"message":)");
  fw::http::WriteString(body, kMessage);
  body.append(R"(,"data":)");
  result(body);
  body.push_back('}');
  return body;
}

template <class F>
void Measure(const char* name, int iterations, const Res& res, F&& write) {
  std::size_t bytes = 0;
  for (int i = 0; i < iterations / 10; ++i) bytes += write(res).size();  // warm up
  const std::size_t allocations_before = g_allocations;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) bytes += write(res).size();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
  const double allocations =
      static_cast<double>(g_allocations - allocations_before) / static_cast<double>(iterations);
  std::printf("%-7s %8.0f ns/answer  %6.1f allocations/answer  (%zu bytes written)\n", name, ns,
              allocations, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 200000;
  static constexpr const char* kNames[] = {"玄幻",     "奇幻",     "武侠",     "仙侠", "都市",
                                           "现实",     "军事",     "历史",     "游戏", "体育",
                                           "科幻",     "悬疑",     "轻小说",   "短篇", "古代言情",
                                           "现代言情", "幻想言情", "青春校园", "纯爱", "衍生同人"};
  Res res;
  res.total = 40;
  for (int i = 0; i < 20; ++i) {
    res.list.push_back(model::Category{i + 1, kNames[i], i % 2 + 1});
  }
  const std::string tree = WriteByTree(res);
  const std::string direct = WriteDirect(res);
  if (tree != direct) {
    std::fprintf(stderr, "the two ways differ:\n%s\n%s\n", tree.c_str(), direct.c_str());
    return 1;
  }
  std::printf("GET /category answer, 20 of 40 categories, %zu bytes, %d iterations\n",
              direct.size(), iterations);
  Measure("tree", iterations, res, WriteByTree);
  Measure("direct", iterations, res, WriteDirect);
  return 0;
}
