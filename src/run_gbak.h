// run_gbak.h: runs the database tool gbak as a hidden, low-priority child
// process and turns its exit code and output into an error value.
// THREAD-SAFETY: runGbak may be called from any thread; the signal may fire
// from any other thread while it runs.
#pragma once

#include <string>
#include <vector>

#include "cancel.h"
#include "error.h"

namespace quillmore {

// Runs gbak with `args` and waits for it, killing it (and whatever it
// started) when `ctx` fires. Fails with "operação cancelada" once `ctx` has
// fired, whatever gbak did; with gbak's whole output (stdout and stderr in
// the order written, trimmed) when it could not start or exited non-zero, or
// when it exited 0 but printed "error" in any letter case. A failure with no
// output reads "exit status N", or says why gbak could not be started.
Status runGbak(const CancelSignal& ctx, const std::string& gbakPath,
               const std::vector<std::string>& args);

}  // namespace quillmore
