// zip_tools.h: runs the ZIP tools of the system (Info-ZIP, 7-Zip, Python's
// zipfile) for the tests that cross-check our ZIPs with theirs.
#pragma once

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
  auto child = startProcess({program, args, false, true});
  if (!child) {
    run.output = child.error().text();
    return run;
  }
  char buffer[4096];
  for (;;) {
    auto n = (*child)->read(buffer, sizeof buffer);
    if (!n || *n == 0) break;
    run.output.append(buffer, *n);
  }
  auto code = (*child)->wait();
  run.exitCode = code ? *code : -1;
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
