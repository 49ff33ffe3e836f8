// upload_monitor.h: the rules that follow an upload after the Upload click,
// kept apart from the browser so they can be checked against a clock of the
// test's choosing. The driver probes the page every 2 seconds and feeds each
// successful probe here; the monitor says what to log, whether to press
// Upload a second time, and when the upload has stalled.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "page_state.h"

namespace quillmore {

class UploadMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  struct Pass {
    std::vector<std::string> lines;  // progress lines to log, in order
    bool finished = false;           // the service confirmed the upload
    bool pressAgain = false;         // press Upload again, then call pressedAgain()
  };

  UploadMonitor(Clock::time_point start, std::chrono::nanoseconds stallTimeout);

  // One probe's record, read at `now`.
  Pass observe(const pageState& state, Clock::time_point now);

  // The second press has been made; it counts as progress.
  void pressedAgain(Clock::time_point now) { lastProgress_ = now; }

  // The stall error (naming the stall time) once nothing has moved for longer
  // than the stall time.
  std::optional<Error> stalled(Clock::time_point now) const;

 private:
  Clock::time_point start_;
  std::chrono::nanoseconds stallTimeout_;
  Clock::time_point lastProgress_;
  Clock::time_point lastLine_;
  std::string lastDetails_;
  std::string lastBars_;
  std::string lastDialogs_;
  bool pressed_ = false;
};

}  // namespace quillmore
