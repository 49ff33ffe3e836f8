// env_guard.h: changes environment variables for one test and puts the old
// values back when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys.h"

namespace quillmore::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) setEnv(it->first, it->second);
  }

  void set(const std::string& name, std::optional<std::string> value) {
    saved_.emplace_back(name, getEnv(name));
    setEnv(name, value);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quillmore::testing
