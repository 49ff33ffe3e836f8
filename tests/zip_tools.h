// zip_tools.h: runs the ZIP tools of the system (Info-ZIP, 7-Zip, Python's
// zipfile) for the tests that cross-check our ZIPs with theirs.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "child_process.h"

namespace quillmore::testing {

struct ToolRun {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

inline ToolRun runTool(const std::string& program, const std::vector<std::string>& args) {
  ToolRun run;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc == 0) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      run.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    run.output = "could not start " + program;
  }
  ::close(pipeFds[0]);
  return run;
}
// Python's zipfile: tests every entry's CRC-32 (testzip) and prints the first
// entry's name, host system, flags, method and Unix mode.
inline ToolRun pythonZipTest(const std::string& zip) {
  return runTool("/usr/bin/python3",
                 {"-c",
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "bad = z.testzip()\n"
                  "i = z.infolist()[0]\n"
                  "print(i.filename, i.create_system, i.flag_bits, i.compress_type,\n"
                  "      oct(i.external_attr >> 16), i.external_attr & 1, i.file_size)\n"
                  "sys.exit(1 if bad else 0)\n",
                  zip});
}

}  // namespace quillmore::testing
