// browser_switches.h: the command line the upload browser is started with,
// built from the settings record (fixed switch set, Headless, ExtraFlags).
// Pure function; any thread.
#pragma once

#include <string>
#include <vector>

#include "config.h"
#include "error.h"

namespace quillmore {

// The arguments after the browser's own name: the fixed switches, then each
// entry of ExtraFlags (a bool adds the bare switch or removes it, a
// std::string sets "--name=text", anything else fails with "invalid exec pool
// flag"), then "--remote-debugging-port=0" and "about:blank".
Result<std::vector<std::string>> browserArgs(const Config& config, const std::string& profileDir);

}  // namespace quillmore
