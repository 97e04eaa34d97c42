/*
 * Copies a table of permitted moves into a map and a set at construction, then answers queries
 * from those copies. CanTransition and Transition share one check, Allowed, so they agree on any
 * pair. No current state is held: the caller passes both ends of a move.
 */
#include "utility/state_machine/state_machine.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>

#include "utility/ecode/ecode.h"

namespace state_machine {

AdStateMachine::AdStateMachine(const Table& table) {
  initTransitions(table);
}

void AdStateMachine::initTransitions(const Table& table) {
  // Assignment, not insertion: if the table lists a state twice, the later list replaces the
  // earlier one.
  for (const auto& [from, next] : table.transitions) transitions_[from] = next;
  terminalStates_.insert(table.terminal.begin(), table.terminal.end());
  name_ = table.name;
}

bool AdStateMachine::Allowed(State from, State to) const {
  // Tested before the map, so a terminal state refuses even a move the table lists for it.
  if (terminalStates_.contains(from)) return false;
  const auto it = transitions_.find(from);
  if (it == transitions_.end()) return false;
  return std::find(it->second.begin(), it->second.end(), to) != it->second.end();
}

bool AdStateMachine::CanTransition(State from, State to) const {
  const std::shared_lock hold(mu_);
  return Allowed(from, to);
}

fw::Status AdStateMachine::Transition(const fw::Ctx& ctx, std::string_view flow_id,
                                      std::int64_t user_id, State from, State to,
                                      std::string_view reason) const {
  (void)ctx;
  const std::unique_lock hold(mu_);
  // Allowed takes no lock; CanTransition here would lock mu_ twice in one thread, which
  // std::shared_mutex does not permit.
  if (!Allowed(from, to)) {
    spdlog::warn("Invalid state transition: {} -> {}, FlowID: {}, UserID: {}, Reason: {}",
                 Name(from), Name(to), flow_id, user_id, reason);
    return fw::Fail(ecode::Params.Sub("invalid_state_transition"));
  }
  spdlog::info("State transition: {} -> {}, FlowID: {}, UserID: {}, Reason: {}", Name(from),
               Name(to), flow_id, user_id, reason);
  return fw::Ok();
}

bool AdStateMachine::IsTerminalState(State state) const {
  const std::shared_lock hold(mu_);
  return terminalStates_.contains(state);
}

std::vector<State> AdStateMachine::GetAvailableTransitions(State state) const {
  const std::shared_lock hold(mu_);
  const auto it = transitions_.find(state);
  return it != transitions_.end() ? it->second : std::vector<State>{};
}

std::string_view AdStateMachine::Name(State state) const {
  // Without a name function, log lines still appear, with empty state names.
  return name_ != nullptr ? name_(state) : std::string_view();
}

}  // namespace state_machine
