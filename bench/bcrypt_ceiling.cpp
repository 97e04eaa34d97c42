// bench_bcrypt: the machine's bcrypt ceiling. Verifies one cost-10 hash on THREADS threads for
// SECONDS and prints verifications per second: the most /user/login can reach here.
//
// usage: bench_bcrypt THREADS SECONDS
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "utility/password/password.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s THREADS SECONDS\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[1]);
  const int seconds = std::atoi(argv[2]);
  auto hash = password::Hash("bench-password");
  if (!hash) return 1;
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (!password::Verify("bench-password", *hash)) std::exit(1);
        done.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& w : workers) w.join();
  std::printf("%.1f\n", static_cast<double>(done.load()) / seconds);
  return 0;
}
