// A fixed state machine: which state may follow which, and the terminal states that nothing
// leaves. The ad lifecycle is the one machine of the system (its table is consts::AdLifecycle);
// the machine itself knows nothing of ads beyond the display names it is given for its log
// lines.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"

namespace state_machine {

using State = int;

// The table a machine is built from.
struct Table {
  std::vector<std::pair<State, std::vector<State>>> transitions;  // from -> allowed next states
  std::vector<State> terminal;
  std::string_view (*name)(State) = nullptr;  // display name of a state (log lines)
};

// Built once at start-up and shared by every request; its tables never change afterwards. The
// reader-writer lock still guards every access: the queries hold it shared, Transition holds it
// exclusively from its check to its log line.
class AdStateMachine {
 public:
  explicit AdStateMachine(const Table& table);
  AdStateMachine(const AdStateMachine&) = delete;
  AdStateMachine& operator=(const AdStateMachine&) = delete;

  // False when `from` is terminal or has no entry; otherwise whether `to` is among its next
  // states.
  [[nodiscard]] bool CanTransition(State from, State to) const;
  // Checks the move as CanTransition does and logs it: allowed at info level ("State
  // transition: ..."), refused at warning level ("Invalid state transition: ...") with the
  // coded error Params / invalid_state_transition. Changes nothing: the caller records the new
  // state. `ctx` is the caller's request context.
  [[nodiscard]] fw::Status Transition(const fw::Ctx& ctx, std::string_view flow_id,
                                      std::int64_t user_id, State from, State to,
                                      std::string_view reason) const;
  [[nodiscard]] bool IsTerminalState(State state) const;
  // A copy of the states allowed after `state` (empty when there is none).
  [[nodiscard]] std::vector<State> GetAvailableTransitions(State state) const;
  // The display name of `state`.
  [[nodiscard]] std::string_view Name(State state) const;

 private:
  void initTransitions(const Table& table);
  // The check of CanTransition, for a caller that holds `mu_`.
  [[nodiscard]] bool Allowed(State from, State to) const;

  mutable std::shared_mutex mu_;
  std::map<State, std::vector<State>> transitions_;
  std::set<State> terminalStates_;
  std::string_view (*name_)(State) = nullptr;
};

}  // namespace state_machine
