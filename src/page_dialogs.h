// page_dialogs.h: answers the page's own alert, confirm, prompt and
// leave-page dialogs the moment they open, so that none of them holds up the
// page's scripts (and with them every probe of the page), and keeps a line
// for each for the job log.
//
// THREAD-SAFETY: the dialogs are answered on the DevTools client's event
// thread, without waiting there; the log lines are queued and written only
// by the thread that calls flush() or the Logger from logThrough() (the
// job's), so the job's Logger is never called from another thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devtools.h"
#include "logger.h"

namespace quillmore {

// Whether a dialog of the protocol's `type` ("alert", "confirm", "prompt",
// "beforeunload") is accepted; the others are dismissed.
bool acceptsPageDialog(std::string_view type);

// The log line for a dialog: "   diálogo da página: <kind>: <text>", the
// text on one line and cut at 300 characters ("<kind>" alone without text).
std::string pageDialogLine(std::string_view type, std::string_view message);

class PageDialogs {
 public:
  // Answers the dialogs of `tab` from now until destroyed. The tab's Page
  // domain must be enabled (the Browser does so when it attaches).
  explicit PageDialogs(const Tab& tab);
  ~PageDialogs();
  PageDialogs(const PageDialogs&) = delete;
  PageDialogs& operator=(const PageDialogs&) = delete;

  // Logs the lines of the dialogs answered since the last flush, in order.
  void flush(const Logger& log);

  // A Logger that first flushes into `log`, then logs its own line there.
  Logger logThrough(const Logger& log);

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
  EventSubscription subscription_;
};

}  // namespace quillmore
