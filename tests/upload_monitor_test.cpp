/*
 * Drives UploadMonitor with page snapshots at chosen times after t0, using a 10-minute stall time.
 * Each observe call returns log lines plus pressAgain and finished flags. stalled reports an error
 * once progress has been absent for longer than the stall time, and pressedAgain records a second
 * press of Upload.
 */
#include "upload_monitor.h"

#include <gtest/gtest.h>

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using Clock = UploadMonitor::Clock;

// A snapshot of a page that is sending, with `details` as the row text and `bars` as the progress
// bar text.
pageState uploading(std::string details, std::string bars = "") {
  pageState state;
  state.Uploading = true;
  state.Details = std::move(details);
  state.Progress = std::move(bars);
  return state;
}

class UploadMonitorTest : public ::testing::Test {
 protected:
  Clock::time_point t0 = Clock::now();
  UploadMonitor monitor{t0, 10min};
};

TEST_F(UploadMonitorTest, ProgressLinesComeAtMostEveryTwentySeconds) {
  std::vector<std::string> lines;
  for (int second = 2; second <= 60; second += 2) {
    auto pass = monitor.observe(uploading("a.zip " + std::to_string(second) + "%"), t0 + std::chrono::seconds(second));
    lines.insert(lines.end(), pass.lines.begin(), pass.lines.end());
    EXPECT_FALSE(pass.pressAgain);
    EXPECT_FALSE(monitor.stalled(t0 + std::chrono::seconds(second)));
  }
  // A line needs more than 20 s since t0 or the previous line: at 20 s and 42 s exactly 20 s have
  // passed, so the lines fall at 22 s and 44 s.
  EXPECT_EQ(lines, (std::vector<std::string>{"   enviando... a.zip 22%", "   enviando... a.zip 44%"}));
}

TEST_F(UploadMonitorTest, AMovingBarAloneIsProgress) {
  std::vector<std::string> lines;
  for (int second = 2; second <= 900; second += 2) {
    auto now = t0 + std::chrono::seconds(second);
    // Details never change while the bar moves 1% every 10 s for 900 s, well past the 10-minute
    // stall time.
    auto pass = monitor.observe(uploading("a.zip", std::to_string(second / 10) + "%"), now);
    lines.insert(lines.end(), pass.lines.begin(), pass.lines.end());
    ASSERT_FALSE(pass.pressAgain) << second;
    ASSERT_FALSE(monitor.stalled(now)) << second;
  }
  ASSERT_FALSE(lines.empty());
  // 2% arrives at 20 s, too early for a line; the next change is 3% at 30 s.
  EXPECT_EQ(lines.front(), "   enviando... a.zip (3%)");
}

TEST_F(UploadMonitorTest, PressesAgainOnceThenStallsAfterTheStallTime) {
  pageState stuck = uploading("a.zip 0%");
  stuck.UploadBtn = true;
  EXPECT_TRUE(monitor.observe(stuck, t0 + 2s).lines.empty());  // first Details counts as progress
  EXPECT_FALSE(monitor.observe(stuck, t0 + 32s).pressAgain);   // exactly 30 s: not yet
  auto pass = monitor.observe(stuck, t0 + 34s);
  EXPECT_TRUE(pass.pressAgain);
  EXPECT_EQ(pass.lines, std::vector<std::string>{"O envio não começou; clicando em Upload novamente..."});
  // After the one repeated press, the loop runs up to 35 s plus 10 min without a second
  // pressAgain.
  monitor.pressedAgain(t0 + 35s);
  for (auto t = t0 + 36s; t < t0 + 35s + 10min; t += 2s) {
    EXPECT_FALSE(monitor.observe(stuck, t).pressAgain);
  }
  // Stalling is counted from the press at 35 s and needs strictly more than 10 min: exactly 10 min
  // is not yet a stall, one second more is.
  EXPECT_FALSE(monitor.stalled(t0 + 35s + 10min));
  auto error = monitor.stalled(t0 + 36s + 10min);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text(), "o envio ficou parado por 10m0s sem progresso (último estado: a.zip 0%)");
}

TEST_F(UploadMonitorTest, DialogsAreLoggedWhenTheyChange) {
  pageState state = uploading("x");
  std::vector<std::string> lines;
  for (const char* dialog : {"Aviso A", "Aviso A", "", "Aviso A", "Aviso B"}) {
    state.Dialogs = dialog;
    auto pass = monitor.observe(state, t0 + 1s);
    lines.insert(lines.end(), pass.lines.begin(), pass.lines.end());
  }
  // The repeated "Aviso A", and the one after the empty text, are not logged again, so an empty
  // Dialogs does not reset what was last logged.
  EXPECT_EQ(lines, (std::vector<std::string>{"Aviso do MEGA na tela: Aviso A", "Aviso do MEGA na tela: Aviso B"}));
}

TEST_F(UploadMonitorTest, FinishedBlockEndsWithTheConfirmation) {
  pageState done;
  done.Finished = true;
  done.FinText = "Upload concluído! Seus arquivos foram enviados";
  auto pass = monitor.observe(done, t0 + 125s);
  EXPECT_TRUE(pass.finished);
  // The elapsed time of 125 s is shown as 2m5s.
  EXPECT_EQ(pass.lines, (std::vector<std::string>{"MEGA confirmou: Upload concluído! Seus arquivos foram enviados",
                                                  "Envio concluído em 2m5s."}));
}

}  // namespace
}  // namespace quillmore
