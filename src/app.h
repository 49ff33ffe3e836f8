// app.h: the main window's behaviour, independent of the toolkit: the input
// checks of the two job buttons, the remembered values, the job runner (one
// job at a time on its own thread, with job log and keep-awake), the busy
// state, the running clock and the window's Logger.
// THREAD-SAFETY: every method runs on the window thread except uiLog's Logger,
// which any thread may call. Job and clock threads touch no widget: they queue
// functions with Toolkit::post. An app is held by shared_ptr; its threads keep
// it alive, so the window may close while a job still runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cancel.h"
#include "config.h"
#include "error.h"
#include "logger.h"
#include "toolkit.h"

namespace quillmore {

inline constexpr const char* kWindowTitle = "Cópia de Banco - Quillmore";

// The two jobs the window runs: the full job (copy stage, upload, removal of
// the ZIP) for a database path, and the resend of a chosen ZIP.
using FullJob = std::function<Status(const CancelSignal& ctx, const std::string& dbPath,
                                     const Logger& log, Config config)>;
using ResendJob = std::function<Status(const CancelSignal& ctx, const std::string& zipPath,
                                       const Logger& log, Config config)>;
struct JobFunctions {
  FullJob full;
  ResendJob resend;
};

// What a job gives the runner: it takes the job's signal and Logger.
using JobFunction = std::function<Status(const CancelSignal& ctx, const Logger& log)>;

// "Tempo: HH:MM:SS" for an elapsed time; hours go past 24.
std::string clockText(std::chrono::nanoseconds elapsed);

// `dbPath`'s cleaning: white space off both ends, then every double quote
// at both ends.
std::string cleanPath(std::string_view text);

class app : public std::enable_shared_from_this<app> {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;

  // `now` is the clock's time source (steady_clock when empty).
  static std::shared_ptr<app> New(Config cfg, std::shared_ptr<Toolkit> toolkit,
                                  JobFunctions jobs, Now now = {});

  // Builds and shows the window and runs its loop until it is closed; an
  // error only when the window could not be built.
  Status run();

  // Handlers of the three buttons and of the closing event (true: may close).
  // Closing while a job runs asks first; on Yes the job is cancelled and the
  // window, disabled, closes itself once the job has cleaned up (at most
  // kCloseWait later).
  void browse();
  void start();
  void resend();
  bool closing();

  // How long a window closed mid-job waits for the job's cleanup.
  static constexpr std::chrono::seconds kCloseWait{10};

  // Starts `job` on its own thread and returns at once.
  void runJob(const std::string& title, const std::string& logFolder, JobFunction job,
              const std::string& successMessage);
  void setBusy(bool busy);
  void startClock();

  // The window's Logger: each line goes to the log pane with its time stamp
  // and, when it is a top-level line, to the status line.
  Logger uiLog();

  std::string dbPath();
  std::string lastDB();
  std::string lastClient();
  void saveSetting(const std::string& name, const std::string& value);
  void saveLastDB(const std::string& path);

  bool busy() const { return busy_; }
  bool closingDown() const { return closingDown_; }
  // A finished job's outcome is held back until the close question is answered.
  bool outcomeWaiting() const { return deferred_.has_value(); }
  const Config& cfg() const { return cfg_; }

 private:
  app(Config cfg, std::shared_ptr<Toolkit> toolkit, JobFunctions jobs, Now now);
  void jobTask(const std::string& title, const std::string& logFolder, const JobFunction& job,
               const std::string& successMessage, const CancelSignal& signal);
  void showResult(const Status& result, const std::string& successMessage);
  void finishClose();
  void stopClock();
  void warn(const std::string& text);

  // A job's outcome that arrived while the close question was open.
  struct Outcome {
    Status result;
    std::string successMessage;
  };

  Config cfg_;
  std::shared_ptr<Toolkit> tk_;
  JobFunctions jobs_;
  Now now_;
  bool busy_ = false;
  std::optional<CancelSignal> stopTimer_;   // the running clock's stop signal
  std::function<void()> cancel_;            // fires the last job's signal
  bool asking_ = false;                     // the close question is open
  bool closingDown_ = false;                // Yes was answered: waiting for the job's end
  bool closed_ = false;                     // closeWindow was called
  std::optional<Outcome> deferred_;         // shown once the close question is answered
  std::optional<CancelSignal> stopCloseWait_;
};

}  // namespace quillmore
