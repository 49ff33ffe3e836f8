// zip_bench: packs and verifies one file with zipFile and VerifyZip, and the
// same file with `zip -5` and `unzip -t`, printing speed, ratio and peak
// memory (maximum resident set) of each. Every run happens in a child
// process of its own so the peaks do not mix. Linux only; not a test.
//
//   zip_bench FILE [WORKDIR]          compare on FILE (ZIPs go to WORKDIR)
//   zip_bench --generate FILE MB      write MB megabytes of text-like lines
//                                     mixed with random blocks
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cancel.h"
#include "verify_zip.h"
#include "zip_file.h"

using namespace quillmore;

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

// Runs `work` in a forked child and measures it; the exit status is the
// child's (0 when `work` returned true).
Measure measure(const std::function<bool()>& work) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  Measure m;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

bool runProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!std::freopen("/dev/null", "w", stdout)) return false;
  execvp(argv[0], argv.data());
  return false;
}

int generate(const std::string& path, long megabytes) {
  std::ofstream out(path, std::ios::binary);
  std::mt19937_64 random(42);
  const std::uint64_t target = static_cast<std::uint64_t>(megabytes) << 20;
  std::uint64_t written = 0;
  std::string block;
  const char* words[] = {"cliente", "São João", "pedido", "valor", "R$", "estoque", "NF-e",
                         "Halvorinde", "produto", "código", "2025-03-07", "quantidade"};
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

void row(const char* name, const Measure& m, double megabytes, double ratio) {
  std::printf("%-22s %9.1f MB/s %8.2f s %9.2f%% %9.1f MB%s\n", name, megabytes / m.seconds,
              m.seconds, ratio * 100, m.peakKiB / 1024.0, m.status == 0 ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--generate") return generate(argv[2], std::atol(argv[3]));
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "uso: zip_bench ARQUIVO [PASTA] | zip_bench --generate ARQUIVO MB\n");
    return 2;
  }
  namespace fs = std::filesystem;
  std::string file = fs::absolute(argv[1]).string();
  fs::path work = argc == 3 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::string ours = (work / "zip_bench_ours.zip").string();
  std::string theirs = (work / "zip_bench_zip.zip").string();
  fs::remove(ours);
  fs::remove(theirs);
  const double size = static_cast<double>(fs::file_size(file));
  const double megabytes = size / 1e6;

  // Read the file once so both packers start from the page cache.
  measure([&] { return runProgram({"cat", file}); });

  Measure pack = measure([&] { return bool(zipFile(CancelSignal(), file, ours, Logger())); });
  Measure zip5 = measure([&] { return runProgram({"zip", "-q", "-j", "-5", theirs, file}); });
  Measure verify = measure([&] { return bool(VerifyZip(ours, "", static_cast<std::int64_t>(size))); });
  Measure unzipT = measure([&] { return runProgram({"unzip", "-tq", theirs}); });

  double oursRatio = static_cast<double>(fs::file_size(ours)) / size;
  double zipRatio = static_cast<double>(fs::file_size(theirs)) / size;
  std::printf("%s: %.1f MB\n", file.c_str(), megabytes);
  std::printf("%-22s %14s %10s %10s %12s\n", "", "speed", "time", "ratio", "peak RSS");
  row("zipFile (level 5)", pack, megabytes, oursRatio);
  row("zip -5", zip5, megabytes, zipRatio);
  row("VerifyZip", verify, megabytes, oursRatio);
  row("unzip -t", unzipT, megabytes, zipRatio);
  fs::remove(ours);
  fs::remove(theirs);
  return pack.status == 0 && verify.status == 0 ? 0 : 1;
}
