// run_gbak.h: runs the database tool gbak as a hidden, low-priority child
// process and turns its exit code and output into an error value.
// THREAD-SAFETY: runGbak may be called from any thread; the signal may fire
// from any other thread while it runs.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "cancel.h"
#include "error.h"

namespace quillmore {

// What runGbak watches while gbak runs: the file gbak writes. When its size
// has not changed for `limit`, gbak is taken for stuck (a locked file, a
// network share that stopped answering) and ended.
struct GbakProgress {
  std::string file;  // empty: no watch
  std::chrono::milliseconds limit = std::chrono::minutes(30);
};

// Runs gbak with `args` and waits for it, killing it (and whatever it
// started) when `ctx` fires. Fails with "operação cancelada" once `ctx` has
// fired, whatever gbak did; with gbak's whole output (stdout and stderr in
// the order written, trimmed) when it could not start or exited non-zero, or
// when it exited 0 but printed "error" in any letter case. A failure with no
// output reads "exit status N", or says why gbak could not be started. With
// `progress`, a gbak whose file stopped growing is killed with everything it
// started, and the run fails with "o gbak ficou 30m0s sem progresso
// (EMPRESA.FBK não cresceu)".
Status runGbak(const CancelSignal& ctx, const std::string& gbakPath,
               const std::vector<std::string>& args, const GbakProgress& progress = {});

}  // namespace quillmore
