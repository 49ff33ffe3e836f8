// The Linux program: the command line only (the window is Windows-only).
// Each progress line and the result line also go to standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "cli.h"

namespace {

constexpr const char* kUsage =
    "Uso:\n"
    "  copia-quillmore --copiar BANCO.FDB [cliente]   copia, verifica e envia o banco\n"
    "  copia-quillmore --enviar ARQUIVO.zip           reenvia um ZIP já gerado\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  quillmore::Logger console([](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  quillmore::CliResult result = quillmore::runCLI(args, console);
  if (!result.handled) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return result.status ? 0 : 1;
}
