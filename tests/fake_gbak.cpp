// The fake gbak: runs the steps given as arguments (see fake_gbak.h).
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_gbak.h"
#include "fake_gbak_platform.h"
#include "sys.h"

using namespace quillmore;

// Called with gbak's own arguments ("-b ...", "-c ..."), it takes its steps
// from FAKE_GBAK_STEPS (a restore: FAKE_GBAK_RESTORE_STEPS, when set) instead,
// separated by "|"; `target` is then the file gbak would write.
std::vector<std::string> steps(int argc, char** argv, std::string& target) {
  // Arguments come from the platform layer; on Windows they are re-split from the command line, so
  // argc and argv matter only on POSIX.
  auto args = fake::arguments(argc, argv);
  // An empty list or a first argument not starting with "-" means the arguments are the steps
  // themselves, and target stays empty.
  if (args.empty() || !args[0].starts_with("-")) return args;
  target = args.back();
  std::vector<std::string> fromEnv;
  auto restoreSteps = getEnv("FAKE_GBAK_RESTORE_STEPS");
  // Only a restore ("-c") with FAKE_GBAK_RESTORE_STEPS set uses that list; every other case falls
  // back to FAKE_GBAK_STEPS, and a missing variable gives no steps.
  std::string list = args[0] == "-c" && restoreSteps ? *restoreSteps
                                                     : getEnv("FAKE_GBAK_STEPS").value_or("");
  // The <= takes the piece after the last bar, and empty pieces are skipped: "out|a||exit|3" gives
  // out, a, exit, 3, and "" gives nothing.
  for (std::size_t start = 0; start <= list.size();) {
    auto bar = list.find('|', start);
    if (bar == std::string::npos) bar = list.size();
    if (bar > start) fromEnv.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  return fromEnv;
}

// "6e c6 6f" (blanks optional) as the bytes they name.
std::string fromHex(const std::string& hex) {
  std::string bytes, digits;
  for (char c : hex) {
    if (c == ' ') continue;
    digits += c;
    if (digits.size() == 2) {
      bytes += static_cast<char>(std::stoi(digits, nullptr, 16));
      digits.clear();
    }
  }
  return bytes;
}

int main(int argc, char** argv) {
  std::string target;
  auto args = steps(argc, argv, target);
  // Null until a "save" step; from then on each say() also appends there, and a later save
  // replaces the file.
  std::unique_ptr<AppendFile> saved;
  // stdout, and the file of a "save" step.
  auto say = [&](const std::string& text) {
    fake::writeTo(1, text);
    if (saved) saved->write(text);
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& step = args[i];
    // Returns the step's argument and moves i past it; at the end of the list it gives an empty
    // string, which makes the std::stoul steps throw.
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (step == "out") {
      say(next());
    } else if (step == "save") {
      saved = openAppend(next());
      // Failure codes tell the test what went wrong: 91 save, 92 grow, 90 grandchild, 99 unknown
      // step.
      if (!saved) return 91;
    } else if (step == "err") {
      fake::writeTo(2, next());
    } else if (step == "big") {
      // N shifted by 20 bits is N MiB, e.g. "big 3" is 3145728 bytes.
      std::size_t total = std::stoul(next()) << 20;
      std::string block;
      // Blocks of at most 64 KiB, each byte taken from its absolute position j, so the stream
      // follows bigOutputByte's cycle without holding N MiB at once.
      for (std::size_t done = 0; done < total; done += block.size()) {
        block.clear();
        for (std::size_t j = done; j < total && block.size() < 65536; ++j) {
          block += testing::bigOutputByte(j);
        }
        fake::writeTo(1, block);
      }
    } else if (step == "grow") {
      std::string path = next();
      // "@" is the last of gbak's own arguments, kept by steps(); in plain step mode target is
      // empty.
      if (path == "@") path = target;
      auto file = openAppend(path);
      if (!file || !file->write(std::string(std::stoul(next()), 'x'))) return 92;
    } else if (step == "pause") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(next())));
    } else if (step == "pid") {
      say("pid " + std::to_string(fake::processId()) + "\n");
    } else if (step == "grandchild") {
      auto pid = fake::startHangingCopy();
      if (!pid) return 90;
      say("grandchild " + std::to_string(*pid) + "\n");
    } else if (step == "startinfo") {
      say(fake::startupReport() + "\n");
    } else if (step == "startflags") {
      say(fake::startupFlags() + "\n");
    } else if (step == "bytes") {
      say(fromHex(next()));
    } else if (step == "hang") {
      // Sixty seconds bounds a hang, so a copy the test never kills still ends.
      std::this_thread::sleep_for(std::chrono::seconds(60));
    } else if (step == "exit") {
      // std::atoi gives 0 for a missing or non-numeric argument.
      return std::atoi(next().c_str());
    } else if (step == "argv") {
      while (i + 1 < args.size()) fake::writeTo(1, "[" + args[++i] + "]\n");
      // The remaining arguments were echoed, not run as steps, so the program ends here.
      return 0;
    } else {
      fake::writeTo(2, "unknown step: " + step + "\n");
      // Any unknown or misspelled step is named on stderr and ends the run.
      return 99;
    }
  }
  // Reached when every step ran and none was an exit.
  return 0;
}
