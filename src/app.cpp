#include "app.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "backup_names.h"
#include "file_logger.h"
#include "job_start.h"
#include "remembered.h"
#include "stamps.h"
#include "sys.h"
#include "text.h"

namespace quillmore {

namespace {

constexpr const char* kDestinationLine = "Destino: solicitação de arquivos do MEGA (pasta App).";
constexpr const char* kWorkingStatus = "Trabalhando... não feche esta janela nem o navegador.";
constexpr const char* kFailedStatus = "Falhou. Veja os detalhes abaixo.";
constexpr const char* kFullSuccess = "Cópia enviada e confirmada pelo MEGA.";
constexpr const char* kResendSuccess = "ZIP enviado e confirmado pelo MEGA.";
constexpr const char* kCloseQuestion = "Uma cópia ou envio está em andamento.\nDeseja cancelar e sair?";
constexpr const char* kClosingStatus = "Cancelando... removendo os arquivos temporários.";

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Top-level progress lines reach the status line; detail lines (leading
// blank), job headers and error lines do not.
bool isStatusLine(std::string_view line) {
  return !startsWith(line, " ") && !startsWith(line, "====") && !startsWith(line, "ERRO");
}

// Runs its function when the scope ends, however it ends.
template <typename F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;
  ~Finally() { f_(); }

 private:
  F f_;
};

}  // namespace

std::string clockText(std::chrono::nanoseconds elapsed) {
  using namespace std::chrono;
  long long total = elapsed > nanoseconds::zero() ? duration_cast<seconds>(elapsed).count() : 0;
  return fmt::format("Tempo: {:02}:{:02}:{:02}", total / 3600, total / 60 % 60, total % 60);
}

std::string cleanPath(std::string_view text) {
  std::string_view path = trimSpace(text);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  return std::string(path);
}

std::shared_ptr<app> app::New(Config cfg, std::shared_ptr<Toolkit> toolkit, JobFunctions jobs,
                              Now now) {
  if (!now) now = [] { return std::chrono::steady_clock::now(); };
  return std::shared_ptr<app>(
      new app(std::move(cfg), std::move(toolkit), std::move(jobs), std::move(now)));
}

app::app(Config cfg, std::shared_ptr<Toolkit> toolkit, JobFunctions jobs, Now now)
    : cfg_(std::move(cfg)), tk_(std::move(toolkit)), jobs_(std::move(jobs)), now_(std::move(now)) {}

Status app::run() {
  // The handlers run only inside runLoop below, while this app is alive.
  WindowHandlers handlers{
      .browse = [this] { browse(); },
      .start = [this] { start(); },
      .resend = [this] { resend(); },
      .closing = [this] { return closing(); },
  };
  if (auto built = tk_->create(std::move(handlers)); !built) return built;
  tk_->applyBranding();
  tk_->setText(Widget::dbEdit, lastDB());
  tk_->setText(Widget::cliEdit, lastClient());
  uiLog()("%s", kDestinationLine);
  tk_->focus(Widget::cliEdit);  // the first field an operator fills
  tk_->runLoop();
  return {};
}

void app::warn(const std::string& text) { tk_->messageBox(text, BoxIcon::warning, false); }

void app::browse() {
  OpenFileDialog dialog{
      .title = "Selecione o banco Firebird",
      .filter = "Banco Firebird (*.fdb)|*.fdb;*.FDB|Todos os arquivos (*.*)|*.*",
      .startFolder = {},
  };
  if (std::string path = dbPath(); !path.empty()) {
    dialog.startFolder = fromPath(toPath(path).parent_path());
  }
  if (auto chosen = tk_->openFile(dialog)) tk_->setText(Widget::dbEdit, *chosen);
}

void app::start() {
  std::string path = dbPath();
  if (path.empty()) {
    warn("Informe o caminho do banco .FDB.");
    return;
  }
  std::error_code ec;
  auto status = std::filesystem::status(toPath(path), ec);
  if (ec || !std::filesystem::exists(status)) {
    warn("Banco não encontrado:\n" + path);
    return;
  }
  std::string client(trimSpace(tk_->text(Widget::cliEdit)));
  if (SafeName(client).empty()) {
    warn("Informe o nome do cliente.\nEle entra no nome do arquivo enviado ao MEGA.");
    tk_->focus(Widget::cliEdit);
    return;
  }

  saveLastDB(path);
  saveSetting(kLastClientFile, client);
  Config config = cfg_;
  config.Client = client;
  config.SenderName = client;

  std::string title = "Cópia e envio de " + path + " (cliente: " + client + ")";
  JobFunction job = [full = jobs_.full, path, config](const CancelSignal& ctx, const Logger& log) {
    return full(ctx, path, log, config);
  };
  runJob(title, WorkRoot(path), std::move(job), kFullSuccess);
}

void app::resend() {
  OpenFileDialog dialog{
      .title = "Selecione o ZIP para reenviar",
      .filter = "Arquivos ZIP (*.zip)|*.zip",
      .startFolder = {},
  };
  if (std::string path = dbPath(); !path.empty()) {
    std::string root = WorkRoot(path);
    std::error_code ec;
    if (std::filesystem::is_directory(toPath(root), ec)) dialog.startFolder = root;
  }
  auto zip = tk_->openFile(dialog);
  if (!zip) return;

  std::string folder = fromPath(toPath(*zip).parent_path());
  // The settings copy is made when the job starts, with the client field's
  // text of that moment as the sender name (the settings' when it is blank).
  JobFunction job = [resendJob = jobs_.resend, tk = tk_, cfg = cfg_, zipPath = *zip](
                        const CancelSignal& ctx, const Logger& log) {
    Config config = cfg;
    std::string sender(trimSpace(tk->text(Widget::cliEdit)));
    if (!sender.empty()) config.SenderName = sender;
    return resendJob(ctx, zipPath, log, config);
  };
  runJob("Reenvio de " + *zip, folder, std::move(job), kResendSuccess);
}

bool app::closing() {
  if (closingDown_ || asking_) return false;  // already on its way out, or asking
  if (!busy_) return true;
  asking_ = true;
  bool yes = tk_->messageBox(kCloseQuestion, BoxIcon::warning, true);
  asking_ = false;
  std::optional<Outcome> ended = std::exchange(deferred_, std::nullopt);
  if (!yes) {
    if (ended) showResult(ended->result, ended->successMessage);
    return false;
  }
  if (ended) {
    // The job finished while the question was open: nothing left to wait for.
    stopClock();
    return true;
  }

  // The job deletes its backup, restored copy, half-written ZIP and browser
  // profile when cancelled: the window stays (disabled) until it has, then
  // closes from showResult, or when kCloseWait has passed.
  closingDown_ = true;
  if (cancel_) cancel_();
  tk_->setWindowEnabled(false);
  tk_->setText(Widget::status, kClosingStatus);
  CancelSignal stop;
  stopCloseWait_ = stop;
  std::thread([weak = weak_from_this(), tk = tk_, stop] {
    if (stop.waitFor(kCloseWait)) return;
    tk->post([weak] {
      if (auto self = weak.lock()) self->finishClose();
    });
  }).detach();
  return false;
}

void app::finishClose() {
  if (closed_) return;
  closed_ = true;
  if (stopCloseWait_) stopCloseWait_->fire();
  stopClock();
  tk_->closeWindow();
}

void app::runJob(const std::string& title, const std::string& logFolder, JobFunction job,
                 const std::string& successMessage) {
  CancelSignal signal;
  cancel_ = [signal] { signal.fire(); };
  setBusy(true);
  std::thread([self = shared_from_this(), title, logFolder, job = std::move(job), successMessage,
               signal] { self->jobTask(title, logFolder, job, successMessage, signal); })
      .detach();
}

void app::jobTask(const std::string& title, const std::string& logFolder, const JobFunction& job,
                  const std::string& successMessage, const CancelSignal& signal) {
  preventSleep();
  Finally release([&signal] {
    allowSleep();
    signal.fire();  // the job is over: nothing waits on it any more
  });

  JobLog jobLog = fileLogger(logFolder, uiLog());
  jobLog.log("==== %s ====", title);
  logJobStart(jobLog.log, cfg_);
  Status result;
  try {
    result = job ? job(signal, jobLog.log) : fail("nenhum job definido");
  } catch (const std::exception& e) {
    // A job must not throw; if one does, the window still comes back.
    result = fail(std::string("erro inesperado: ") + e.what());
  } catch (...) {
    result = fail("erro inesperado");
  }
  if (result) {
    jobLog.log("OK: %s", successMessage);
  } else {
    jobLog.log("ERRO: %s", result.error().text());
  }
  jobLog.close();

  tk_->post([weak = weak_from_this(), result, successMessage] {
    if (auto self = weak.lock()) self->showResult(result, successMessage);
  });
}

void app::showResult(const Status& result, const std::string& successMessage) {
  if (closingDown_) {
    finishClose();  // the job has cleaned up: the window may go now
    return;
  }
  if (asking_) {
    // No second box on top of the open question: the outcome waits for its answer.
    deferred_ = Outcome{result, successMessage};
    return;
  }
  setBusy(false);
  if (!result) {
    tk_->setText(Widget::status, kFailedStatus);
    tk_->messageBox(result.error().text(), BoxIcon::error, false);
  } else {
    tk_->setText(Widget::status, successMessage);
    tk_->messageBox(successMessage, BoxIcon::information, false);
  }
}

void app::setBusy(bool busy) {
  busy_ = busy;
  for (Widget button : {Widget::startBtn, Widget::resendBtn, Widget::browseBtn}) {
    tk_->setEnabled(button, !busy);
  }
  tk_->setReadOnly(Widget::dbEdit, busy);
  tk_->setVisible(Widget::bar, busy);
  tk_->setMarquee(Widget::bar, busy);
  if (busy) {
    tk_->setText(Widget::status, kWorkingStatus);
    startClock();
  } else {
    stopClock();
  }
}

void app::stopClock() {
  if (stopTimer_) {
    stopTimer_->fire();
    stopTimer_.reset();
  }
}

void app::startClock() {
  using namespace std::chrono;
  if (stopTimer_) stopTimer_->fire();  // never two clocks at once
  auto start = now_();
  CancelSignal stop;
  stopTimer_ = stop;
  tk_->setText(Widget::timer, clockText(nanoseconds::zero()));

  std::thread([tk = tk_, now = now_, start, stop] {
    // Ticks fall on whole seconds after the start; each one recomputes the
    // elapsed time, so a late or skipped tick does not make the clock drift.
    auto base = steady_clock::now();
    auto next = base + seconds(1);
    while (!stop.waitFor(std::max(next - steady_clock::now(), steady_clock::duration::zero()))) {
      std::string text = clockText(now() - start);
      // The toolkit runs what it queued only while it lives: a plain pointer.
      tk->post([stop, window = tk.get(), text] {
        if (!stop.fired()) window->setText(Widget::timer, text);
      });
      auto passed = duration_cast<seconds>(steady_clock::now() - base);
      next = base + passed + seconds(1);
    }
  }).detach();
}

Logger app::uiLog() {
  return Logger([weak = weak_from_this()](const std::string& line) {
    auto self = weak.lock();
    if (!self) return;
    std::string entry = timeOfDayText(localNow());
    entry += "  ";
    entry += line;
    entry += "\r\n";
    bool status = isStatusLine(line);
    self->tk_->post([tk = self->tk_.get(), entry = std::move(entry),
                     line = status ? line : std::string(), status] {
      tk->appendText(Widget::logView, entry);
      if (status) tk->setText(Widget::status, line);
    });
  });
}

std::string app::dbPath() { return cleanPath(tk_->text(Widget::dbEdit)); }
std::string app::lastDB() { return quillmore::lastDB(); }
std::string app::lastClient() { return quillmore::lastClient(cfg_.Client); }
void app::saveSetting(const std::string& name, const std::string& value) {
  quillmore::saveSetting(name, value);
}
void app::saveLastDB(const std::string& path) { quillmore::saveLastDB(path); }

}  // namespace quillmore
