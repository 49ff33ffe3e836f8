/*
 * Installs a fresh copy of the built program and a shell script that runs the system Chromium
 * headless with the given arguments.
 */
#include "installed_program.h"

#include <filesystem>

#include "sys.h"
#include "test_dir.h"

namespace quillmore::testing {

InstalledProgram installProgram(const std::string& dir) {
  namespace fs = std::filesystem;
  InstalledProgram installed{dir, dir + "/copia-quillmore", dir + "/chromium-teste"};
  createDirs(dir);
  // Without overwrite options copy_file throws if the copy already exists.
  fs::copy_file(QUILLMORE_PROGRAM, installed.program);
  writeFile(installed.browser,
            "#!/bin/sh\nexec /usr/bin/chromium --headless --no-sandbox --disable-gpu "
            "--disable-quic --disable-component-update \"$@\"\n");
  // owner_all makes the script executable.
  fs::permissions(installed.browser, fs::perms::owner_all);
  return installed;
}

}  // namespace quillmore::testing
