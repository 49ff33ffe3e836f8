// zip_bench: packing and verifying one file, ours against the usual tools,
// in one interleaved run: each round packs with zipFile, `zip -5` and
// `pigz -5 -p N` (N = cores), then checks with VerifyZip, `unzip -t` and
// `7z t`, rotating the order from round to round so a busy moment of the
// machine does not fall on one tool only. Every run is a process of its own
// (ours re-executes this program), so the peak memory (maximum resident
// set) is that run's alone. zip and pigz run at the nice value our packing
// threads take (thread_priority_posix.cpp), so that on a shared machine
// every packer gets the same share of the cores. Prints the median of each,
// and our packing time over pigz's per round (also with pigz's output forced
// to the disk, as zipFile does with its ZIP). Linux only; not a test. See
// bench/README.md.
//
//   zip_bench FILE [WORKDIR] [ROUNDS]   compare on FILE (outputs go to WORKDIR)
//   zip_bench --generate FILE MB        write MB megabytes of text-like lines
//                                       mixed with random blocks
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cancel.h"
#include "parallel_deflate.h"
#include "verify_zip.h"
#include "zip_file.h"

using namespace quillmore;
namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  double syncSeconds = 0;  // forcing the output to the disk afterwards
  double cpuSeconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs `args` as a child process (standard output into `output` when given)
// and measures it.
Measure run(std::vector<std::string> args, const std::string& output = "/dev/null") {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Measure m;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

int generate(const std::string& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes) << 20;
  std::uint64_t written = 0;
  std::string block;
  const char* words[] = {"cliente", "São João",   "pedido",  "valor",  "R$",         "estoque",
                         "NF-e",    "Halvorinde", "produto", "código", "2025-03-07", "quantidade"};
  for (long i = 0; written < target; ++i) {
    block.clear();
    if (i % 4 == 3) {
      // a random block: about a quarter of the file cannot be compressed
      block.resize(64 * 1024);
      for (std::size_t j = 0; j < block.size(); j += 8) {
        std::uint64_t v = random();
        std::memcpy(&block[j], &v, 8);
      }
    } else {
      while (block.size() < 64 * 1024) {
        block += std::to_string(random() % 100000);
        for (int w = 0; w < 6; ++w) {
          block += ';';
          block += words[random() % std::size(words)];
        }
        block += '\n';
      }
    }
    std::size_t n = std::min<std::uint64_t>(block.size(), target - written);
    out.write(block.data(), static_cast<std::streamsize>(n));
    written += n;
  }
  return out ? 0 : 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Tool {
  std::string name;
  std::vector<std::string> args;
  std::string output;   // standard output goes here
  std::string product;  // the file whose size is the compressed size
  bool syncsItself;     // forces its output to the disk before it ends
  std::vector<Measure> runs;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  // The child modes: our packer and our verifier in a process of their own.
  if (argc == 4 && mode == "--pack") {
    auto status = zipFile(CancelSignal(), argv[2], argv[3], Logger());
    if (!status) std::fprintf(stderr, "%s\n", status.error().text().c_str());
    return status ? 0 : 1;
  }
  if (argc == 4 && mode == "--verify") {
    auto status = VerifyZip(argv[2], "", std::atoll(argv[3]));
    if (!status) std::fprintf(stderr, "%s\n", status.error().text().c_str());
    return status ? 0 : 1;
  }
  if (argc == 4 && mode == "--generate") return generate(argv[2], std::atol(argv[3]));
  if (argc < 2 || argc > 4 || mode.starts_with("--")) {
    std::fprintf(stderr,
                 "uso: zip_bench ARQUIVO [PASTA] [RODADAS] | zip_bench --generate ARQUIVO MB\n");
    return 2;
  }

  const std::string file = fs::absolute(argv[1]).string();
  const fs::path work = argc >= 3 ? fs::path(argv[2]) : fs::temp_directory_path();
  const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 3;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cores = std::to_string(defaultDeflateWorkers());
  const std::string ours = (work / "zip_bench_ours.zip").string();
  const std::string zip5 = (work / "zip_bench_zip.zip").string();
  const std::string pigz = (work / "zip_bench_pigz.gz").string();
  const std::string size = std::to_string(fs::file_size(file));

  const std::string workerNice = "4";
  std::vector<Tool> packers = {
      {"zipFile (level 5)", {self, "--pack", file, ours}, "/dev/null", ours, true, {}},
      {"zip -5",
       {"nice", "-n", workerNice, "zip", "-q", "-j", "-5", zip5, file},
       "/dev/null",
       zip5,
       false,
       {}},
      {"pigz -5 -p " + cores,
       {"nice", "-n", workerNice, "pigz", "-5", "-p", cores, "-c", file},
       pigz,
       pigz,
       false,
       {}},
  };
  std::vector<Tool> checkers = {
      {"VerifyZip", {self, "--verify", ours, size}, "/dev/null", "", true, {}},
      {"unzip -t", {"unzip", "-tq", zip5}, "/dev/null", "", true, {}},
      {"7z t", {"7z", "t", "-bd", zip5}, "/dev/null", "", true, {}},
  };

  // Read the file once so every tool starts from the page cache.
  run({"cat", file});
  std::vector<double> oursOverPigz;
  std::vector<double> oursOverPigzSynced;
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < packers.size(); ++i) {
      Tool& tool = packers[(i + static_cast<std::size_t>(round)) % packers.size()];
      fs::remove(tool.product);
      Measure m = run(tool.args, tool.output);
      // zipFile forces the ZIP to the disk before it returns; the others'
      // outputs are forced afterwards and timed apart.
      if (!tool.syncsItself) m.syncSeconds = run({"sync", tool.product}).seconds;
      tool.runs.push_back(m);
    }
    for (std::size_t i = 0; i < checkers.size(); ++i) {
      Tool& tool = checkers[(i + static_cast<std::size_t>(round)) % checkers.size()];
      tool.runs.push_back(run(tool.args, tool.output));
    }
    const Measure& pigzRun = packers[2].runs.back();
    oursOverPigz.push_back(packers[0].runs.back().seconds / pigzRun.seconds);
    oursOverPigzSynced.push_back(packers[0].runs.back().seconds /
                                 (pigzRun.seconds + pigzRun.syncSeconds));
    std::fprintf(stderr, "rodada %d: zipFile/pigz %.3f\n", round + 1, oursOverPigz.back());
  }

  const double bytes = std::stod(size);
  std::printf("%s: %.1f MB, %d rounds, %s cores (medians)\n", file.c_str(), bytes / 1e6, rounds,
              cores.c_str());
  std::printf("%-20s %10s %9s %9s %9s %14s %8s %10s\n", "", "speed", "time", "+sync", "CPU",
              "compressed", "ratio", "peak RSS");
  bool failed = false;
  auto print = [&](const Tool& tool, double compressed) {
    std::vector<double> seconds, synced, cpu, peak;
    int bad = 0;
    for (const auto& m : tool.runs) {
      seconds.push_back(m.seconds);
      synced.push_back(m.seconds + m.syncSeconds);
      cpu.push_back(m.cpuSeconds);
      peak.push_back(static_cast<double>(m.peakKiB));
      if (m.status != 0) ++bad;
    }
    double t = median(seconds);
    std::printf("%-20s %7.1f MB/s %7.2f s", tool.name.c_str(), bytes / 1e6 / t, t);
    if (tool.syncsItself) {
      std::printf(" %9s", "");
    } else {
      std::printf(" %7.2f s", median(synced));
    }
    std::printf(" %7.2f s", median(cpu));
    if (compressed > 0) {
      std::printf(" %14.0f %7.2f%%", compressed, compressed / bytes * 100);
    } else {
      std::printf(" %14s %8s", "", "");
    }
    std::printf(" %7.1f MB%s\n", *std::max_element(peak.begin(), peak.end()) / 1024,
                bad ? "  FAILED" : "");
    failed = failed || bad;
  };
  for (const auto& tool : packers) {
    print(tool, fs::exists(tool.product) ? static_cast<double>(fs::file_size(tool.product)) : 0);
  }
  for (const auto& tool : checkers) print(tool, 0);
  std::printf("zipFile time / pigz time: median %.3f (rounds:", median(oursOverPigz));
  for (double r : oursOverPigz) std::printf(" %.3f", r);
  std::printf(")\nzipFile time / (pigz time + sync): median %.3f (rounds:",
              median(oursOverPigzSynced));
  for (double r : oursOverPigzSynced) std::printf(" %.3f", r);
  std::printf(")\n");
  for (const auto& tool : packers) fs::remove(tool.product);
  return failed ? 1 : 0;
}
