// The states of an ad's lifecycle, their display names and the moves between them.
#pragma once

#include <string_view>

#include "utility/state_machine/state_machine.h"

namespace consts {

// One step of an ad as the device reports it. A lifecycle row of `ad_event_logs` holds the
// state it reached in `status` and the display name in `status_desc`.
enum class AdState : int {
  FetchFailed = 1,
  FetchSucceeded = 2,
  DisplayFailed = 3,
  DisplaySucceeded = 4,
  WatchIncomplete = 5,
  WatchCompleted = 6,
  NotClicked = 7,
  Clicked = 8,
  NotDownloaded = 9,
  Downloaded = 10,
};

inline constexpr int operator+(AdState s) {
  return static_cast<int>(s);
}

// The display name of a state value; any value outside the ten states is "未知状态".
inline constexpr std::string_view AdStateName(int state) {
  switch (state) {
    case +AdState::FetchFailed:
      return "拉取失败";
    case +AdState::FetchSucceeded:
      return "拉取成功";
    case +AdState::DisplayFailed:
      return "显示失败";
    case +AdState::DisplaySucceeded:
      return "显示成功";
    case +AdState::WatchIncomplete:
      return "未观看完成";
    case +AdState::WatchCompleted:
      return "观看完成";
    case +AdState::NotClicked:
      return "未点击";
    case +AdState::Clicked:
      return "已点击";
    case +AdState::NotDownloaded:
      return "未下载";
    case +AdState::Downloaded:
      return "已下载";
    default:
      return "未知状态";
  }
}

// The two fetch states never follow another state: an event with one of them opens a new
// lifecycle.
inline constexpr bool IsFetchState(int state) {
  return state == +AdState::FetchFailed || state == +AdState::FetchSucceeded;
}

// The ad lifecycle as a state machine table: the allowed moves (lower state first) and the
// terminal states, which nothing leaves.
inline state_machine::Table AdLifecycle() {
  using enum AdState;
  state_machine::Table table;
  table.transitions = {
      {+FetchSucceeded, {+DisplayFailed, +DisplaySucceeded}},
      {+DisplaySucceeded, {+WatchIncomplete, +WatchCompleted}},
      {+WatchCompleted, {+NotClicked, +Clicked}},
      {+Clicked, {+NotDownloaded, +Downloaded}},
      {+NotDownloaded, {+Downloaded}},
  };
  table.terminal = {+FetchFailed, +DisplayFailed, +WatchIncomplete, +NotClicked, +Downloaded};
  table.name = &AdStateName;
  return table;
}

}  // namespace consts
