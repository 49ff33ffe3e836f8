/*
 * Derives one time-limited copy of the tab and runs each action on it, checking that copy's signal
 * before every step.
 */
#include "run_actions.h"

namespace quillmore {

Status runT(const Tab& tab, std::chrono::steady_clock::duration limit, const std::vector<Action>& actions) {
  Tab limited = tab.withTimeout(limit);
  for (const auto& action : actions) {
    if (limited.signal().fired()) return fail(limited.signal().error());
    if (auto status = action(limited); !status) return status;
  }
  return {};
}

}  // namespace quillmore
