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

}  // namespace test_support
