// find_gbak.h: where the database tool gbak is on this machine: the path in
// the settings, the installation's fixed places, then the command search path.
// THREAD-SAFETY: reads the environment; safe while nobody changes it.
#pragma once

#include <string>

#include "config.h"
#include "error.h"

namespace quillmore {

inline constexpr const char* kGbakNotFound =
    "gbak não encontrado. Verifique a instalação do Firebird 2.5 ou informe o caminho em "
    "copia-quillmore.ini (gbak=...)";

// A gbak= in the settings that names a batch file; {} is the path.
inline constexpr const char* kGbakIsBatchFile =
    "gbak={} em copia-quillmore.ini é um arquivo de lote (.bat ou .cmd), que não é aceito: "
    "informe o caminho do gbak.exe";

// The first of config.GbakPath (when set) and gbakCandidates() that names an
// existing file (not a folder); else "gbak" looked up along PATH (lookPath);
// else the error kGbakNotFound. A config.GbakPath naming a batch file
// (isBatchFile) is refused with kGbakIsBatchFile, whether it exists or not.
Result<std::string> findGbak(const Config& config);

}  // namespace quillmore
