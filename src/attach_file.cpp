/*
 * Tries the ways of putting a ZIP into the page's upload queue in kWays order and stops at the
 * first one the page lists by file name. Before each way it checks whether the file is already
 * listed, clears every file input, then attaches and waits up to that way's listing time. The
 * result is the name of the way credited with the attach; a fired tab signal stops it between
 * ways.
 */
#include "attach_file.h"

#include <filesystem>

#include "devtools_commands.h"
#include "has_file.h"
#include "page_state.h"
#include "run_actions.h"
#include "sys.h"

namespace quillmore {

namespace {

using namespace std::chrono_literals;

struct Way {
  const char* name;
  std::function<Status(const Tab&, const std::string&, std::int64_t)> attach;
  // How long the page gets to list the file after this way attached it; the fetch way gets 20s
  // against 10s for the others.
  std::chrono::seconds listingWait;
};

const Way kWays[] = {
    {"direto no campo de arquivo",
     [](const Tab& t, const std::string& p, std::int64_t) { return attachDirect(t, p); }, 10s},
    {"botão Adicionar > Fazer upload de arquivo",
     [](const Tab& t, const std::string& p, std::int64_t) { return attachViaChooser(t, p); }, 10s},
    {"arrastar e soltar",
     [](const Tab& t, const std::string& p, std::int64_t) { return attachViaDrop(t, p); }, 10s},
    {"carregando pelo navegador",
     [](const Tab& t, const std::string& p, std::int64_t size) { return attachViaFetch(t, p, size); }, 20s},
};
constexpr int kWayCount = static_cast<int>(std::size(kWays));

// Empties every file input, so a way never adds to a file left by the one
// before. An input that refuses is skipped.
constexpr std::string_view kClearInputs =
    "(() => { document.querySelectorAll('input[type=file]').forEach(i => { "
    "try { i.value = ''; } catch (e) {} }); return true; })()";

}  // namespace

Result<std::string> attachFile(const Tab& tab, const std::string& zipPath, const Logger& log) {
  const std::string base = fromPath(toPath(zipPath).filename());
  std::error_code ec;
  auto fileSize = std::filesystem::file_size(toPath(zipPath), ec);
  // Unreadable now: the fetch way then compares with -1 and reports what it got.
  const std::int64_t size = ec ? -1 : static_cast<std::int64_t>(fileSize);

  // n counts from 1 so the log reads "forma 1/4".
  for (int n = 1; n <= kWayCount; ++n) {
    const Way& way = kWays[n - 1];
    if (tab.signal().fired()) return fail(tab.signal().error());
    if (auto state = readState(tab); state && hasFile(state->Names, base)) {
      // A file that shows up before way n was listed late by way n-1, so that way gets the credit.
      // For example, found before way 3 returns way 2's name; found before way 1 returns way 1's
      // name.
      return std::string(kWays[n > 1 ? n - 2 : 0].name);
    }
    log("   forma %d/%d: %s...", n, kWayCount, way.name);
    (void)runT(tab, 5s, {[](const Tab& t) -> Status {
                 auto done = evaluate(t, kClearInputs);
                 if (!done) return fail(done.error());
                 return {};
               }});
    // A failed attach is logged with a page diagnosis, and the loop moves on to the next way.
    if (auto attached = way.attach(tab, zipPath, size); !attached) {
      log("   forma %d falhou: %s", n, attached.error().text());
      log("   diagnóstico: %s", diagnose(tab));
      continue;
    }
    if (waitFor(tab, way.listingWait,
                [&](const pageState& state) { return hasFile(state.Names, base); })) {
      return std::string(way.name);
    }
    log("   forma %d: o MEGA não listou o arquivo", n);
    log("   diagnóstico: %s", diagnose(tab));
  }
  return fail("o MEGA não listou o arquivo na fila de envio (4 formas tentadas, veja o log)");
}

}  // namespace quillmore
