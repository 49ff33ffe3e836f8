// page_state.h: the page-state probe of the file-request page (one script
// that reads the upload block, its queue, the Upload button and dialogs),
// its record pageState, readState and waitFor. Runs on the caller's thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "devtools.h"
#include "error.h"

namespace quillmore {

struct pageState {
  bool Finished = false;           // "finished": the finished block is visible
  bool Uploading = false;          // "uploading": the uploading block is visible
  bool Empty = false;              // "empty": the empty block is visible
  std::vector<std::string> Names;  // "names": queued file names, trimmed
  std::string Details;             // "details": the queued rows' texts, " ; "-joined
  bool UploadBtn = false;          // "uploadBtn": some Upload button is visible
  std::string FinText;             // "finText": the finished block's text, 200 units at most
  std::string Dialogs;             // "dialogs": visible dialogs' texts, 300 units at most
  // "progress": the width of each queued row's progress bar (".item-progress-bar",
  // inline style), " ; "-joined. The page may move only these while the rows'
  // text stays the same, so the upload's progress is read from both.
  std::string Progress;

  friend bool operator==(const pageState&, const pageState&) = default;
};

// The probe script, evaluated by value.
extern const std::string_view kPageStateProbe;

// Decodes the probe's value. Missing or null keys leave their field empty,
// unknown keys are ignored; a value that is no object, or a known key of
// the wrong type, is an error.
Result<pageState> decodePageState(const nlohmann::json& value);

// Runs the probe under runT with a 10-second limit.
Result<pageState> readState(const Tab& tab);

// Probes every 0.5 s until `condition` holds for a probe's record (true), or
// `limit` has passed or the tab's signal fired (false). A failed probe counts
// as one whose condition does not hold. A limit of zero or less answers false
// without probing.
bool waitFor(const Tab& tab, std::chrono::steady_clock::duration limit,
             const std::function<bool(const pageState&)>& condition);

}  // namespace quillmore
