/*
 * Upload finds the ZIP's full path and size, picks a browser, makes a fresh profile folder and
 * starts the browser on it. It then hands the browser's tab to driveUpload. driveUpload loads the
 * request page, attaches the file, fills in the sender name and clicks Upload. After that it
 * probes the page every 2 seconds and feeds each state to an UploadMonitor until the monitor
 * reports the confirmation or a stall. PageDialogs wraps the job's log and is flushed after each
 * probe and once more at the end. The browser is closed before its profile folder is removed, and
 * that removal runs whatever the outcome.
 */
#include "upload.h"

#include <filesystem>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "attach_file.h"
#include "browser_switches.h"
#include "devtools.h"
#include "devtools_commands.h"
#include "human.h"
#include "page_dialogs.h"
#include "page_state.h"
#include "quote.h"
#include "run_actions.h"
#include "click_upload.h"
#include "stamps.h"
#include "sys.h"
#include "text.h"
#include "upload_monitor.h"

namespace quillmore {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kMaxSenderName = 30;  // the page's field takes no more

// A new folder "navegador-<digits>" under `base`, made by this call alone.
Result<std::string> makeProfileFolder(const std::string& base) {
  std::random_device random;
  std::error_code ec;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Only digits follow the prefix; for example, draws of 123 and 45 give
    // "navegador-123000000045".
    auto path = toPath(base) / fmt::format("navegador-{}{:09}", random(), random() % 1000000000);
    // create_directory gives false with no error when the folder already exists, so another name
    // is tried; only a real error ends the attempts early.
    if (fs::create_directory(path, ec)) return fromPath(path);
    if (ec) return fail(Error(ec.message()).wrap("perfil do navegador"));
  }
  return fail("perfil do navegador: não foi possível criar uma pasta nova");
}

// The first `limit` code points of `text`.
std::string firstCodePoints(const std::string& text, std::size_t limit) {
  std::size_t pos = 0;
  // pos ends where the limit-th code point ends, or at the text's end, so a name of 40 characters
  // is cut to its first 30.
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    if (!decodeUtf8(text, pos)) continue;  // a stray byte counts as one
  }
  return text.substr(0, pos);
}

// The script returns false when the field is absent, and otherwise whether the field kept the
// value. The bubbling input and change events let the page's own listeners see the new value.
// quoteLiteral puts both the selector and the name into the script as literals; doubled braces are
// fmt's escape for a literal brace.
std::string senderNameScript(const std::string& name) {
  return fmt::format(
      "(() => {{ const e = document.querySelector({}); if (!e) return false; const v = {}; "
      "e.focus(); e.value = v; "
      "e.dispatchEvent(new Event('input', {{bubbles: true}})); "
      "e.dispatchEvent(new Event('change', {{bubbles: true}})); "
      "e.blur(); return e.value === v; }})()",
      quoteLiteral("#frUName"), quoteLiteral(name));
}

// The steps from opening the page to the service's confirmation.
Status driveUpload(const Tab& tab, const std::string& zipPath, std::int64_t size, const Logger& log,
                   PageDialogs& dialogs, const Config& config, const UploadLimits& limits) {
  log("Abrindo a solicitação do MEGA...");
  // This flag records whether the third step succeeded, so a timeout in the fourth step alone can
  // be told apart from a page that never loaded.
  bool blockThere = false;
  if (auto opened = runT(tab, limits.pageLoad,
                         {[](const Tab& t) { return setBypassCSP(t, true); },
                          [&](const Tab& t) { return navigate(t, config.URL); },
                          [&](const Tab& t) {
                            auto found = waitForSelector(t, ".content-upload-block");
                            blockThere = found.has_value();
                            return found;
                          },
                          [](const Tab& t) {
                            return waitForSelector(t, "input[type=file]:not([webkitdirectory])");
                          }});
      !opened) {
    // A page that shows its upload block but makes its file input only on
    // demand has loaded: the attachment ways that need no input get their turn.
    bool onlyInputMissing = blockThere && opened.error().isDeadlineExceeded() && !tab.signal().fired();
    if (!onlyInputMissing) {
      return fail(opened.error().wrap("a página do MEGA não carregou (verifique a internet)"));
    }
    log("   a página não mostrou campo de arquivo; seguindo para as formas de anexar");
  }

  auto first = readState(tab);
  if (!first) return fail(first.error());
  // A state that is neither empty nor uploading means a page other than the request, and the job
  // ends here.
  if (!first->Empty && !first->Uploading) {
    return fail("a página aberta não parece ser a solicitação de arquivos (link expirado ou removido?)");
  }
  log("Página da solicitação carregada.");
  (void)waitFor(tab, 15s, [](const pageState& s) { return s.Empty || s.Uploading; });
  tab.signal().waitFor(2s);

  log("Selecionando %s (%s)...", fromPath(toPath(zipPath).filename()), human(size));
  auto way = attachFile(tab, zipPath, log);
  if (!way) return fail(way.error());
  log("Arquivo na fila do MEGA (forma: %s).", *way);

  // A sender name that cannot be set does not fail the upload; only its log line is left out.
  if (!config.SenderName.empty()) {
    std::string name = firstCodePoints(config.SenderName, kMaxSenderName);
    bool typed = false;
    auto ran = runT(tab, 5s, {[&](const Tab& t) -> Status {
                      auto value = evaluate(t, senderNameScript(name));
                      if (!value) return fail(value.error());
                      // typed is true only for a boolean true result, so a missing field or a
                      // value the page rewrote leaves it false.
                      typed = value->is_boolean() && value->get<bool>();
                      return {};
                    }});
    if (ran && typed) log("Remetente: %s", name);
  }

  log("Clicando em Upload...");
  if (auto clicked = clickUpload(tab, log); !clicked) {
    return fail(clicked.error().wrap("não foi possível clicar em Upload"));
  }

  // The monitor starts after the click, so both the stall time and the reported duration count
  // from the click.
  UploadMonitor monitor(UploadMonitor::Clock::now(), config.StallTimeout);
  for (;;) {
    // waitFor gives true when the signal fires, so this pause both spaces the probes and ends the
    // loop on cancellation.
    if (tab.signal().waitFor(2s)) {
      return fail("o navegador foi fechado ou a operação foi cancelada antes da confirmação");
    }
    auto state = readState(tab);
    // Flushing on each probe logs the page's dialogs close to the moment they appeared.
    dialogs.flush(log);
    if (!state) {
      if (tab.signal().fired()) return fail("o navegador foi fechado antes da confirmação do MEGA");
      // A page that answers no probe (a script that never ends, say) makes
      // no progress either: the stall rule still ends the job.
      if (auto stalled = monitor.stalled(UploadMonitor::Clock::now())) return fail(*stalled);
      continue;
    }
    auto pass = monitor.observe(*state, UploadMonitor::Clock::now());
    for (const auto& line : pass.lines) log.line(line);
    if (pass.finished) {
      tab.signal().waitFor(2s);
      return {};
    }
    // The result of the second click is ignored. pressedAgain then restarts the stall clock, so
    // the stall time is measured from that press.
    if (pass.pressAgain) {
      (void)clickUpload(tab, log);
      monitor.pressedAgain(UploadMonitor::Clock::now());
    }
    if (auto stalled = monitor.stalled(UploadMonitor::Clock::now())) return fail(*stalled);
  }
}

// A JPEG of the whole page beside the ZIP, so the operator can see what the
// page showed when the upload failed. Failures are not reported.
void saveFailureScreenshot(const Tab& tab, const std::string& zipPath, const Logger& log) {
  std::string image;
  auto captured = runT(tab, 10s, {[&](const Tab& t) -> Status {
                         auto bytes = captureScreenshot(t, {"jpeg", 80, true});
                         if (!bytes) return fail(bytes.error());
                         image = std::move(*bytes);
                         return {};
                       }});
  // An empty capture is treated like a failed one: no file is written.
  if (!captured || image.empty()) return;
  // The image goes in the ZIP's own folder, named "falha-envio-" plus the run stamp of the local
  // time.
  std::string path = fromPath(toPath(zipPath).parent_path() /
                              ("falha-envio-" + runStamp(localNow()) + ".jpg"));
  if (writeWholeFile(path, image)) log("Print da página salvo em %s", path);
}

}  // namespace

Status Upload(const CancelSignal& ctx, const std::string& zipPath, const Logger& log, Config config,
              const UploadLimits& limits) {
  std::error_code ec;
  // The browser is given a full path, so a relative path keeps working whatever the working folder
  // is.
  auto absolute = fs::absolute(toPath(zipPath), ec);
  if (ec) return fail(ec.message());
  const std::string path = fromPath(absolute);
  auto size = fs::file_size(absolute, ec);
  // Any error reading the size is reported as a missing file.
  if (ec) return fail(fmt::format("arquivo não encontrado: {}", path));

  // A browser path in the settings is used as given; only an empty one triggers the search.
  std::string browser = config.BrowserPath.empty() ? findBrowser() : config.BrowserPath;
  if (browser.empty()) return fail("Chrome ou Edge não encontrado neste computador");

  auto profile = makeProfileFolder(profileBase());
  if (!profile) return fail(profile.error());

  Status result;
  {
    std::unique_ptr<Browser> running;
    log("Navegador: %s", browser);
    auto args = browserArgs(config, *profile);
    // lookPath resolves a bare name; when it finds nothing, the name is tried as given. A failed
    // argument list becomes the same Result type, so a single check covers both failures.
    auto started = args ? Browser::Start({lookPath(browser).value_or(browser), *args}, ctx)
                        : Result<std::unique_ptr<Browser>>(std::unexpected(args.error()));
    if (!started) {
      result = fail(started.error().wrap("não foi possível abrir o navegador"));
    } else {
      running = std::move(*started);
      const Tab& tab = running->tab();
      {
        // From here to the end no dialog of the page may hold it up.
        PageDialogs dialogs(tab);
        Logger jobLog = dialogs.logThrough(log);
        result = driveUpload(tab, path, static_cast<std::int64_t>(size), jobLog, dialogs, config, limits);
        // No screenshot is taken once the signal has fired, because the browser may already be
        // gone.
        if (!result && !tab.signal().fired()) saveFailureScreenshot(tab, path, jobLog);
        // This last flush writes to the outer log, so dialogs caught after the final probe still
        // reach it.
        dialogs.flush(log);
      }
      // Closing here, after the PageDialogs scope has ended, keeps the profile's files free before
      // remove_all runs.
      running->Close();  // the browser is gone before its profile is deleted
    }
  }
  // An error from remove_all is not reported, and result stays whatever the upload gave.
  fs::remove_all(toPath(*profile), ec);
  return result;
}

}  // namespace quillmore
