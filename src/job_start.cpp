/*
 * Writes the opening lines of a job log: the program version, then a warning naming each unknown
 * settings key.
 */
#include "job_start.h"

#include "program_version.h"

namespace quillmore {

std::string programVersion() { return QUILLMORE_VERSION_TEXT; }

void logJobStart(const Logger& log, const Config& config) {
  log("copia-quillmore %s", programVersion());
  for (const std::string& key : config.UnknownKeys) {
    log("chave desconhecida em %s: %s", kConfigFileName, key);
  }
}

}  // namespace quillmore
