// Runs test code on fibers of an event loop, as the server runs requests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "framework/io/loop.h"

namespace test_support {

// Runs `bodies` on fibers of one event loop (one thread) and returns once every one has ended;
// the loop's own connections close with it.
inline void OnOneLoop(const std::vector<std::function<void()>>& bodies) {
  struct Job final : fw::io::Task {
    std::function<void()> body;
    int* left = nullptr;
    fw::io::Loop* loop = nullptr;
    void Run() override { body(); }
    void Finished() override {
      if (--*left == 0) loop->Stop();
    }
  };
  fw::io::Loop loop(0);
  ASSERT_TRUE(loop.ok());
  int left = static_cast<int>(bodies.size());
  std::vector<Job> jobs(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    jobs[i].body = bodies[i];
    jobs[i].left = &left;
    jobs[i].loop = &loop;
  }
  std::thread thread([&] {
    loop.Post([&] {
      for (Job& job : jobs) ASSERT_TRUE(loop.Spawn(&job));
    });
    loop.Run();
  });
  thread.join();
  EXPECT_EQ(loop.busy_fibers(), 0u);
}

// Runs `bodies[i]` on fibers of event loop i, each loop on a thread of its own, and returns once
// every one has ended.
inline void OnLoops(const std::vector<std::vector<std::function<void()>>>& bodies) {
  std::vector<std::thread> threads;
  threads.reserve(bodies.size());
  for (const auto& loop_bodies : bodies) {
    threads.emplace_back([&loop_bodies] { OnOneLoop(loop_bodies); });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace test_support
