// devtools_relay.h: a relay between the Windows program under Wine and the
// Linux Chromium's DevTools endpoint. The program's file paths are Windows
// paths ("Z:\..."), which the Linux browser cannot open; handed one anyway,
// Chromium ends the tab's renderer (it cannot grant a path that is not
// absolute). The relay takes them out of the commands that carry files, so
// the browser sees what it would of an unreachable file: no file. Everything
// else passes unchanged both ways.
#pragma once

#include <memory>
#include <string>

namespace quillmore::testing {

class DevToolsRelay {
 public:
  // `target`: Chromium's "ws://127.0.0.1:PORT/devtools/browser/ID".
  explicit DevToolsRelay(const std::string& target);
  ~DevToolsRelay();
  DevToolsRelay(const DevToolsRelay&) = delete;
  DevToolsRelay& operator=(const DevToolsRelay&) = delete;

  // The relay's own address, with the same path as the target's.
  std::string endpoint() const;
  // How many file paths it took out so far.
  int droppedPaths() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quillmore::testing
