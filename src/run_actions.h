// run_actions.h: runT, a list of DevTools actions run in order on the tab
// under a time limit of their own. Runs on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "devtools.h"
#include "error.h"

namespace quillmore {

// One step on the tab: a command, a page script, a wait, a click. It must
// run its commands on the Tab it is given (that one carries the deadline).
using Action = std::function<Status(const Tab& tab)>;

// Runs `actions` in order on `tab` under a child signal whose deadline lies
// `limit` from now; stops at the first failure and returns it unchanged
// ("context deadline exceeded" when the limit ran out, "context canceled"
// when the tab's signal fired). The child is released before returning.
Status runT(const Tab& tab, std::chrono::steady_clock::duration limit, const std::vector<Action>& actions);

}  // namespace quillmore
