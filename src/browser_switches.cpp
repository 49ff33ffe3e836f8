/*
 * Builds the browser's argument list from a fixed set of switches, adjusted by the settings.
 * Switches are kept as name and optional value pairs, so an ExtraFlags entry with an existing name
 * replaces that switch in place rather than adding a duplicate. A true bool sets the bare switch,
 * false removes it, and a string sets its value. The debugging port and start page are appended
 * after all overrides, so no ExtraFlags entry can remove them.
 */
#include "browser_switches.h"

#include <algorithm>
#include <any>
#include <optional>
#include <utility>

namespace quillmore {

namespace {

struct Switch {
  std::string name;
  std::optional<std::string> value;
};

// Replacing keeps the switch's original position; a new name is appended at the end.
void setSwitch(std::vector<Switch>& switches, const std::string& name, std::optional<std::string> value) {
  auto it = std::find_if(switches.begin(), switches.end(), [&](const Switch& s) { return s.name == name; });
  if (it != switches.end()) {
    it->value = std::move(value);
  } else {
    switches.push_back(Switch{name, std::move(value)});
  }
}

}  // namespace

Result<std::vector<std::string>> browserArgs(const Config& config, const std::string& profileDir) {
  std::vector<Switch> switches = {
      {"no-first-run", {}},
      {"no-default-browser-check", {}},
      {"mute-audio", {}},
      {"disable-background-networking", {}},
      {"enable-features", "NetworkService,NetworkServiceInProcess"},
      {"disable-background-timer-throttling", {}},
      {"disable-backgrounding-occluded-windows", {}},
      {"disable-breakpad", {}},
      {"disable-client-side-phishing-detection", {}},
      {"disable-default-apps", {}},
      {"disable-dev-shm-usage", {}},
      {"disable-extensions", {}},
      {"disable-features",
       "site-per-process,Translate,BlinkGenPropertyTrees,LocalNetworkAccessChecks,"
       "BlockInsecurePrivateNetworkRequests,PrivateNetworkAccessSendPreflights,"
       "PrivateNetworkAccessRespectPreflightResults,DownloadBubble"},
      {"disable-hang-monitor", {}},
      {"disable-ipc-flooding-protection", {}},
      {"disable-popup-blocking", {}},
      {"disable-prompt-on-repost", {}},
      {"disable-renderer-backgrounding", {}},
      {"disable-sync", {}},
      {"force-color-profile", "srgb"},
      {"metrics-recording-only", {}},
      {"safebrowsing-disable-auto-update", {}},
      {"enable-automation", {}},
      {"password-store", "basic"},
      {"use-mock-keychain", {}},
      {"user-data-dir", profileDir},
      {"window-size", "1100,800"},
  };
  // Added before ExtraFlags are applied, so an override can still remove or change it.
  if (config.Headless) switches.push_back(Switch{"headless", {}});

  for (const auto& [name, value] : config.ExtraFlags) {
    if (const bool* on = std::any_cast<bool>(&value)) {
      if (*on) {
        setSwitch(switches, name, std::nullopt);
      } else {
        // Removes every switch with that name, including fixed ones; a name not present is
        // ignored.
        std::erase_if(switches, [&](const Switch& s) { return s.name == name; });
      }
    } else if (const std::string* text = std::any_cast<std::string>(&value)) {
      setSwitch(switches, name, *text);
    } else {
      // Any other value type stops the whole build, and no partial list is returned.
      return fail("invalid exec pool flag");
    }
  }

  std::vector<std::string> args;
  args.reserve(switches.size() + 2);
  // Gives "--name", or "--name=value" when a value is set; an empty string value gives "--name=".
  for (const auto& s : switches) args.push_back("--" + s.name + (s.value ? "=" + *s.value : std::string()));
  args.push_back("--remote-debugging-port=0");
  args.push_back("about:blank");
  return args;
}

}  // namespace quillmore
