// The ad lifecycle's machine: exactly the nine allowed moves, nothing out of a terminal state,
// and the display names its log lines use.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "internal/consts/ads.h"
#include "utility/ecode/ecode.h"
#include "utility/state_machine/state_machine.h"

namespace {

// Checks the lifecycle as a whole table and not by samples: each pair of states from -1 to 11, 169
// in all, is compared with the set of allowed moves, and the query and the actual transition must
// agree on it. The range runs past both ends so that unknown states are covered as well.
TEST(AdStateMachine, AllowsExactlyTheLifecycleMoves) {
  const state_machine::AdStateMachine machine(consts::AdLifecycle());
  const std::set<std::pair<int, int>> allowed = {{2, 3}, {2, 4}, {4, 5},  {4, 6}, {6, 7},
                                                 {6, 8}, {8, 9}, {8, 10}, {9, 10}};
  for (int from = -1; from <= 11; ++from) {
    for (int to = -1; to <= 11; ++to) {
      const bool expected = allowed.contains({from, to});
      EXPECT_EQ(machine.CanTransition(from, to), expected) << from << " -> " << to;
      EXPECT_EQ(machine.Transition(fw::Ctx(), "flow", 1, from, to, "test").has_value(), expected);
    }
  }
  auto refused = machine.Transition(fw::Ctx(), "flow", 1, 10, 2, "test");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Is(ecode::Params.Sub("invalid_state_transition")));

  // Terminal is more than having no way out: 0 and 11 have no allowed moves either, yet they are
  // not terminal.
  const std::set<int> terminal = {1, 3, 5, 7, 10};
  for (int s = -1; s <= 11; ++s) EXPECT_EQ(machine.IsTerminalState(s), terminal.contains(s)) << s;
  EXPECT_EQ(machine.GetAvailableTransitions(8), (std::vector<int>{9, 10}));
  EXPECT_TRUE(machine.GetAvailableTransitions(10).empty());
  EXPECT_TRUE(machine.GetAvailableTransitions(0).empty());
}

TEST(AdStateMachine, DisplayNames) {
  const char* names[] = {"未知状态", "拉取失败", "拉取成功", "显示失败", "显示成功", "未观看完成",
                         "观看完成", "未点击",   "已点击",   "未下载",   "已下载",   "未知状态"};
  // The array index is the state, with the unknown name expected at both ends, 0 and 11.
  for (int s = 0; s <= 11; ++s) EXPECT_EQ(consts::AdStateName(s), names[s]) << s;
  EXPECT_EQ(consts::AdStateName(-3), "未知状态");
}

}  // namespace
