// fake_gbak.h: the test program that stands in for gbak where only a program
// of our own can show a case, and what the tests need to know about it.
// Its arguments are steps, run in order:
//   out TEXT / err TEXT   write TEXT to stdout / stderr at once
//   save PATH             from now on, also append what the steps out, pid,
//                         grandchild, startinfo, startflags and bytes write to the file PATH
//   big N                 write N MiB of bigOutput() to stdout
//   pid                   write "pid N" and a line break (its own process id)
//   grandchild            start a copy of itself that hangs, sharing the
//                         output; write "grandchild N" and a line break
//   startinfo             write how it was started: Windows "window=hidden"
//                         or "window=shown" and "priority=below-normal" or
//                         "priority=normal"; POSIX "nice=N"
//   startflags            write the raw start-up details: Windows
//                         "useshowwindow=no" or "useshowwindow=yes show=N",
//                         then "console=window" or "console=none";
//                         POSIX as startinfo
//   bytes HEX             write the bytes HEX names ("6ec66f"), as they are
//   grow PATH N           append N bytes to the file PATH (created when
//                         missing); PATH "@" is the file gbak writes (the
//                         last of gbak's own arguments)
//   pause MS              wait MS milliseconds
//   hang                  wait until killed (ends by itself after 60 s)
//   exit N                end now with exit code N
//   argv ARG...           write each further argument as "[ARG]" and a line
//                         break, exactly as received, and end with code 0
// With no exit step it ends with 0. Started with gbak's own arguments (the
// first begins with "-"), it reads its steps from the environment variable
// FAKE_GBAK_STEPS instead, separated by "|" (for a restore, "-c", from
// FAKE_GBAK_RESTORE_STEPS when that is set).
#pragma once

#include <cstddef>
#include <string>

namespace quillmore::testing {

// The byte at position `i` of the big output: a fixed cycle with line breaks.
inline char bigOutputByte(std::size_t i) {
  static constexpr char cycle[] = "0123456789abcdefghijklmnopqrstuvwxyz\n";
  return cycle[i % (sizeof cycle - 1)];
}

// Where the build put the program (tests only).
std::string fakeGbakPath();

}  // namespace quillmore::testing
