// Concurrent requests that race for one unique value (a name, an e-mail, a book's slot): every
// caller is released at the same moment, and exactly one may win.
#pragma once

#include <functional>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/http_client.h"

namespace test_support {

// The envelope's code and message of one answer (-100 when the answer had none).
struct RaceAnswer {
  int code = -100;
  std::string message;
};

// Runs `call(i)` for every i below `callers`, each on a thread of its own; all are released
// together once every thread has started. The answers, in caller order.
inline std::vector<RaceAnswer> RunAtOnce(int callers,
                                         const std::function<HttpResponse(int caller)>& call) {
  std::vector<RaceAnswer> answers(static_cast<std::size_t>(callers));
  std::latch start(callers);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < callers; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        const HttpResponse res = call(i);
        answers[static_cast<std::size_t>(i)] = {res.json.value("code", -100),
                                                res.json.value("message", "")};
      });
    }
  }
  return answers;
}

// Exactly one caller won (code 0); every other answered `code`, with `message` unless that is
// empty.
inline void ExpectOneWinner(const std::vector<RaceAnswer>& answers, int code,
                            std::string_view message = {}) {
  int won = 0;
  for (const RaceAnswer& answer : answers) {
    if (answer.code == 0) {
      ++won;
      continue;
    }
    EXPECT_EQ(answer.code, code) << answer.message;
    if (!message.empty()) {
      EXPECT_EQ(answer.message, message);
    }
  }
  EXPECT_EQ(won, 1);
}

}  // namespace test_support
