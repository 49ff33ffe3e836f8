#include "page_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "browser_fixture.h"
#include "devtools_commands.h"
#include "page_helpers.h"
#include "run_actions.h"

namespace quillmore {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

class PageProbe : public testing::SharedBrowserSuite {
 protected:
  pageState probe() {
    auto state = readState(tab());
    EXPECT_TRUE(state.has_value()) << state.error().text();
    return state.value_or(pageState{});
  }

};

TEST_F(PageProbe, HiddenBlocksButtonsAndDialogs) {
  open("probe_states.html");
  pageState expected;
  expected.Empty = true;
  // The uploading block is hidden, but its queue is still read; names keep
  // their inner blanks, details are collapsed.
  expected.Names = {"cópia  final.zip", "outro.zip"};
  expected.Details = "cópia final.zip 12% de 3 MB ; outro.zip aguardando";
  expected.UploadBtn = true;  // the second button is shown though the first is hidden
  expected.Dialogs = "Aviso: o link expira amanhã ; Segundo aviso";
  // Bar widths of the rows that have one set; the row without a width adds nothing.
  expected.Progress = "12.5%";
  EXPECT_EQ(probe(), expected);
}

TEST_F(PageProbe, FinishedTextAndDialogsAreCutInUtf16Units) {
  open("probe_finished.html");
  pageState expected;
  expected.Finished = true;
  expected.Uploading = true;
  expected.Names = {"a.zip"};
  expected.Details = "a.zip 100%";
  // 12 units of text, then 94 emoji of two units each: 200 units.
  expected.FinText = "Concluído!: ";
  for (int i = 0; i < 94; ++i) expected.FinText += "😀";
  expected.Dialogs = std::string(250, 'x') + " " + std::string(49, 'y');
  EXPECT_EQ(probe(), expected);

  // One unit less before the emoji: the cut falls inside a pair, and the
  // lone half arrives as U+FFFD instead of spoiling the probe.
  auto changed = evaluate(tab().withTimeout(5s),
                          "document.getElementById('fin').textContent = 'Concluído: ' + '😀'.repeat(150)");
  ASSERT_TRUE(changed.has_value());
  expected.FinText = "Concluído: ";
  for (int i = 0; i < 94; ++i) expected.FinText += "😀";
  expected.FinText += "\xEF\xBF\xBD";
  EXPECT_EQ(probe(), expected);
}

TEST_F(PageProbe, PageWithoutUploadBlockGivesAnEmptyRecord) {
  open("probe_none.html");
  EXPECT_EQ(probe(), pageState{});
}

TEST_F(PageProbe, WaitForAnswersAsTheStateAllows) {
  open("probe_later.html");
  int calls = 0;
  auto countingEmpty = [&](const pageState& s) {
    ++calls;
    return s.Empty;
  };
  // A condition that already holds: one probe, no pause.
  EXPECT_TRUE(waitFor(tab(), 15s, countingEmpty));
  EXPECT_EQ(calls, 1);

  // A limit of zero answers no without probing.
  calls = 0;
  EXPECT_FALSE(waitFor(tab(), 0s, countingEmpty));
  EXPECT_FALSE(waitFor(tab(), -1s, countingEmpty));
  EXPECT_EQ(calls, 0);

  // The queue fills a second after the load.
  bool listed = waitFor(tab(), 15s, [](const pageState& s) {
    return s.Uploading && s.Names == std::vector<std::string>{"tarde.zip"};
  });
  EXPECT_TRUE(listed);

  // A condition that never holds runs out its limit.
  calls = 0;
  auto started = Clock::now();
  EXPECT_FALSE(waitFor(tab(), 1200ms, [&](const pageState&) {
    ++calls;
    return false;
  }));
  EXPECT_GE(Clock::now() - started, 1200ms);
  EXPECT_GE(calls, 2);
}

TEST_F(PageProbe, WaitForEndsAtOnceWhenCancelledDuringItsPause) {
  open("probe_none.html");
  CancelSignal job = tab().signal().child();
  Tab t = tab().withSignal(job);
  std::atomic<int> calls{0};
  std::thread firer;
  auto started = Clock::now();
  bool answer = waitFor(t, 60s, [&](const pageState&) {
    if (++calls == 1) {
      firer = std::thread([job] {
        std::this_thread::sleep_for(150ms);
        job.fire();
      });
    }
    return false;
  });
  firer.join();
  EXPECT_FALSE(answer);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(PageProbe, ProbeFailuresAreErrors) {
  open("probe_none.html");
  // A cancelled tab fails the probe with the cancellation.
  CancelSignal job = tab().signal().child();
  job.fire();
  auto cancelled = readState(tab().withSignal(job));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().isCanceled());
}

TEST(PageStateDecoding, MissingUnknownAndMistypedKeys) {
  auto partial = decodePageState(json{{"uploading", true}, {"names", {"a", " b "}}, {"extra", 1}, {"dialogs", nullptr}});
  ASSERT_TRUE(partial.has_value());
  pageState expected;
  expected.Uploading = true;
  expected.Names = {"a", " b "};
  EXPECT_EQ(*partial, expected);

  EXPECT_EQ(decodePageState(json::object()).value(), pageState{});
  for (const json& bad : {json(nullptr), json(3), json::array(), json{{"finished", "sim"}}, json{{"names", "a.zip"}},
                          json{{"names", {1}}}, json{{"details", 2}}}) {
    EXPECT_FALSE(decodePageState(bad).has_value()) << bad.dump();
  }
}

TEST_F(PageProbe, ProbeScriptsThatThrowOrGiveNothingFail) {
  open("probe_none.html");
  for (const char* script : {"(() => { throw new Error('quebrou'); })()", "undefined", "void 0"}) {
    auto value = evaluate(tab().withTimeout(5s), script);
    EXPECT_FALSE(value.has_value()) << script;
  }
}

TEST_F(PageProbe, RunTStopsAtTheFirstFailureAndHonoursItsLimit) {
  open("probe_none.html");
  std::vector<std::string> ran;
  auto step = [&](std::string name, bool ok) -> Action {
    return [&ran, name, ok](const Tab&) -> Status {
      ran.push_back(name);
      if (!ok) return fail("falhou " + name);
      return {};
    };
  };
  auto failed = runT(tab(), 5s, {step("a", true), step("b", false), step("c", true)});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "falhou b");
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));

  EXPECT_TRUE(runT(tab(), 5s, {step("d", true)}).has_value());

  // A page script that never settles runs into the limit; the tab itself is
  // not cancelled by that.
  auto started = Clock::now();
  auto late = runT(tab(), 300ms, {[](const Tab& t) -> Status {
                     auto v = evaluate(t, "new Promise(() => {})", true);
                     if (!v) return fail(v.error());
                     return {};
                   }});
  ASSERT_FALSE(late.has_value());
  EXPECT_TRUE(late.error().isDeadlineExceeded());
  EXPECT_LT(Clock::now() - started, 5s);
  EXPECT_FALSE(tab().signal().fired());

  // The limit is the deadline's: a following action sees it fired.
  bool reached = false;
  auto afterLimit = runT(tab(), 200ms, {[](const Tab& t) -> Status {
                                          t.signal().waitFor(5s);
                                          return {};
                                        },
                                        [&](const Tab&) -> Status {
                                          reached = true;
                                          return {};
                                        }});
  ASSERT_FALSE(afterLimit.has_value());
  EXPECT_TRUE(afterLimit.error().isDeadlineExceeded());
  EXPECT_FALSE(reached);

  // A cancelled tab gives the cancellation, not the deadline.
  CancelSignal job = tab().signal().child();
  job.fire();
  auto cancelled = runT(tab().withSignal(job), 5s, {step("e", true)});
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().isCanceled());
}

TEST_F(PageProbe, WithHelpersGivesTheVisibilityTest) {
  EXPECT_EQ(withHelpers("vis(x)"),
            "(() => { const vis = e => !!e && !e.classList.contains('hidden') && e.getClientRects().length > 0; "
            "return vis(x); })()");
  open("probe_states.html");
  auto value = evaluate(tab().withTimeout(5s),
                        withHelpers("[...document.querySelectorAll('.action-block button, .mega-dialog, "
                                    ".content-upload-block')].map(vis)"));
  ASSERT_TRUE(value.has_value()) << value.error().text();
  // Document order: the three blocks, the two buttons, then the four dialogs.
  EXPECT_EQ(*value, json::array({true, false, false, false, true, true, true, false, true}));
  auto missing = evaluate(tab().withTimeout(5s), withHelpers("vis(document.querySelector('#nada'))"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, false);
}

}  // namespace
}  // namespace quillmore
