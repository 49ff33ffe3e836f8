/*
 * The monitor tracks upload progress over successive probes. observe compares each probe with the
 * last details, bar texts and dialog texts it kept. A change in the details or the bars moves
 * lastProgress_, and pressedAgain moves it too. stalled measures from that point. Progress lines
 * are rate-limited by lastLine_, while confirmation and dialog lines are logged at once.
 */
#include "upload_monitor.h"

#include <fmt/format.h>

#include "human.h"

namespace quillmore {

namespace {

using namespace std::chrono_literals;

constexpr auto kProgressLineEvery = 20s;
constexpr auto kSecondPressAfter = 30s;

}  // namespace

UploadMonitor::UploadMonitor(Clock::time_point start, std::chrono::nanoseconds stallTimeout)
    : start_(start), stallTimeout_(stallTimeout), lastProgress_(start), lastLine_(start) {}

UploadMonitor::Pass UploadMonitor::observe(const pageState& state, Clock::time_point now) {
  Pass pass;
  // A confirmed state returns at once, and its duration counts from the start time given to the
  // constructor.
  if (state.Finished) {
    pass.lines.push_back("MEGA confirmou: " + state.FinText);
    pass.lines.push_back(fmt::format("Envio concluído em {}.", formatDuration(now - start_)));
    pass.finished = true;
    return pass;
  }
  // A dialog text is logged once and again only when it changes; an empty text does not clear the
  // last one seen.
  if (!state.Dialogs.empty() && state.Dialogs != lastDialogs_) {
    pass.lines.push_back("Aviso do MEGA na tela: " + state.Dialogs);
    lastDialogs_ = state.Dialogs;
  }
  // The page may move only its progress bars while the rows' text stays put:
  // either counts as progress.
  if (state.Details != lastDetails_ || state.Progress != lastBars_) {
    lastDetails_ = state.Details;
    lastBars_ = state.Progress;
    lastProgress_ = now;
    // With lines due every 20s, a change at 21s after the start logs a line. A later change at 35s
    // does not, because only 14s have passed since that line.
    if (now - lastLine_ > kProgressLineEvery) {
      pass.lines.push_back(state.Progress.empty()
                               ? "   enviando... " + state.Details
                               : fmt::format("   enviando... {} ({})", state.Details, state.Progress));
      lastLine_ = now;
    }
  }
  // The second press is made once at most, only while the Upload button shows and after more than
  // 30s without progress.
  if (!pressed_ && state.UploadBtn && now - lastProgress_ > kSecondPressAfter) {
    pass.lines.push_back("O envio não começou; clicando em Upload novamente...");
    pass.pressAgain = true;
    pressed_ = true;
  }
  return pass;
}

std::optional<Error> UploadMonitor::stalled(Clock::time_point now) const {
  // A gap exactly equal to the stall time is not yet a stall.
  if (now - lastProgress_ <= stallTimeout_) return std::nullopt;
  return Error(fmt::format("o envio ficou parado por {} sem progresso (último estado: {})",
                           formatDuration(stallTimeout_), lastDetails_));
}

}  // namespace quillmore
