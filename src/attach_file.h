// attach_file.h: puts the ZIP into the page's upload queue. Four ways are
// tried in turn (the file input, the intercepted file chooser, a synthetic
// drop, a download from a loopback server); after each the page is watched
// until its queue lists the file. Runs on the job's thread.
#pragma once

#include <cstdint>
#include <string>

#include "devtools.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

// The name of the way that got the file listed; the cancellation's error, or
// "o MEGA não listou o arquivo na fila de envio (4 formas tentadas, veja o
// log)" after the fourth way. Each failed way leaves two lines in the log.
Result<std::string> attachFile(const Tab& tab, const std::string& zipPath, const Logger& log);

// The ways, each returning no error when it has handed the file over as far
// as it can tell; whether the page took it is attachFile's business.
Status attachDirect(const Tab& tab, const std::string& zipPath);
Status attachViaChooser(const Tab& tab, const std::string& zipPath);
Status attachViaDrop(const Tab& tab, const std::string& zipPath);
Status attachViaFetch(const Tab& tab, const std::string& zipPath, std::int64_t size);

// The fourth way's time limit for a file of `size` bytes: two minutes plus
// one per started gibibyte.
std::chrono::minutes fetchTimeLimit(std::int64_t size);

// Clicks, with real mouse events, the centre of the element that the page
// expression `expression` (which may use `vis`) yields; "elemento não
// encontrado" when it yields nothing.
Status clickReal(const Tab& tab, const std::string& expression);

// One line of JSON describing the page's file inputs, visible upload blocks
// and queue ("indisponível: ..." when the page cannot be read).
std::string diagnose(const Tab& tab);

}  // namespace quillmore
