// The Linux program: the command line only (the window is Windows-only).
#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Uso:\n"
    "  copia-quillmore --copiar BANCO.FDB [cliente]   copia, verifica e envia o banco\n"
    "  copia-quillmore --enviar ARQUIVO.zip           reenvia um ZIP já gerado\n";

}  // namespace

int main(int, char**) {
  std::fputs(kUsage, stderr);
  return 2;
}
