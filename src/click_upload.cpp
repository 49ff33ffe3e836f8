/*
 * Presses the Upload button in a tab, first with a real mouse press at the button's centre found
 * through DevTools commands, then, if that fails, with a page script that calls click() on the
 * button. Before the press, a script run on the button checks what lies at the press point; if
 * something covers it, that script may press an accept-like button in a covering dialog, and the
 * press waits for the dialog to go. The cover's text and any pressed button are logged after the
 * mouse attempt, whichever way it ended.
 */
#include "click_upload.h"

#include "devtools_commands.h"
#include "run_actions.h"

namespace quillmore {

// Gives true only when it found and clicked a button without the "hidden" class that has a layout
// box; false means nothing was clicked.
const std::string_view kScriptClickUpload = R"JS((() => {
  const btn = [...document.querySelectorAll('.action-block button')]
      .find(e => !!e && !e.classList.contains('hidden') && e.getClientRects().length > 0);
  if (!btn) return false;
  btn.click();
  return true;
})())JS";

// Runs with `this` bound to the Upload button, so a hit on it or on its descendants means not
// covered. The dialog list keeps each shown element once and only the outermost ones; the text
// comes from the first with readable text, else the hit element, else its tag and classes, cut to
// 300 characters. With `accept`, it clicks the first shown button, in dialog order, whose text
// starts with an agreeing word.
const std::string_view kCoverCheck = R"JS(function(x, y, accept) {
  const squash = t => (t || '').replace(/\s+/g, ' ').trim();
  const shown = e => {
    if (!e || e.getClientRects().length === 0) return false;
    const s = getComputedStyle(e);
    return s.visibility !== 'hidden' && s.display !== 'none' && Number(s.opacity) !== 0;
  };
  // The shown text of an element, its pieces apart even where the markup
  // puts no blank between them (two buttons side by side).
  const readable = e => {
    const parts = [];
    const walker = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (shown(n.parentElement)) parts.push(n.nodeValue);
    }
    return squash(parts.join(' '));
  };
  const hit = document.elementFromPoint(x, y);
  if (!hit || hit === this || this.contains(hit)) return {covered: false};
  // The dialogs on show: the one holding the cover, then the page's others.
  const dialogLike = '[role=dialog],[role=alertdialog],dialog[open],[aria-modal=true],' +
      '[class*=cookie],[id*=cookie],[class*=consent],[id*=consent],[class*=modal],[class*=dialog]';
  const dialogs = [hit.closest(dialogLike), ...document.querySelectorAll(dialogLike)]
      .filter((e, i, all) => shown(e) && all.indexOf(e) === i)
      .filter((e, i, all) => !all.some(o => o !== e && o.contains(e)));
  const texted = dialogs.find(e => readable(e) !== '');
  let text = readable(texted || hit);
  if (text === '') text = hit.tagName.toLowerCase() + (hit.getAttribute('class') ? '.' + hit.getAttribute('class').trim().split(/\s+/).join('.') : '');
  const answer = {covered: true, text: text.slice(0, 300), accepted: ''};
  if (!accept) return answer;
  const agrees = /^(aceitar|aceito|aceite|accept|ok|okay|concordo|permitir|allow|agree|i agree|entendi|got it)(\s|!|\.|$)/i;
  for (const d of dialogs) {
    const button = [...d.querySelectorAll('button,[role=button],input[type=button],input[type=submit],a')]
        .find(b => shown(b) && agrees.test(squash(b.innerText || b.value)));
    if (button) {
      answer.accepted = squash(button.innerText || button.value);
      button.click();
      break;
    }
  }
  return answer;
})JS";

namespace {

using namespace std::chrono_literals;

// Budget for the whole mouse attempt, including the button search and the waits for a dialog to
// clear.
constexpr auto kMouseLimit = std::chrono::seconds(15);
// Budget for the script fallback alone.
constexpr auto kScriptLimit = std::chrono::seconds(5);
constexpr auto kSearchPause = std::chrono::milliseconds(200);
// After an accept button was pressed, its dialog may take a moment to go.
constexpr auto kClearPause = std::chrono::milliseconds(300);
// Together with kClearPause, up to 10 × 300 ms = 3 s for a dialog to go before the button counts
// as covered.
constexpr int kClearChecks = 10;
// The same selector the fallback script searches.
constexpr const char* kButton = ".action-block button";

// Whether the element is displayed: it has a size or at least one layout box.
constexpr const char* kDisplayedTest =
    "function() { return this.offsetWidth !== 0 || this.offsetHeight !== 0 || "
    "this.getClientRects().length > 0; }";

// What the press point showed: the covering dialog's text and the accept
// button pressed, for the log.
struct CoverNote {
  // Only the first cover text seen is kept; later checks do not overwrite it.
  std::string text;
  std::string accepted;
};

// The node of the first Upload button once it is shown, searching until the
// tab's signal (with its deadline) fires.
Result<long long> shownButton(const Tab& tab) {
  // Each pass reads the document root again. Node 0 means no match; a failing box model or a false
  // display test is not an error, only another try.
  for (;;) {
    auto root = documentNode(tab);
    if (!root) return fail(root.error());
    auto node = querySelector(tab, *root, kButton);
    if (!node) return fail(node.error());
    if (*node != 0 && getBoxModel(tab, *node)) {
      if (auto object = resolveNode(tab, *node)) {
        auto shown = callFunctionOn(tab, kDisplayedTest, *object);
        if (shown && shown->is_boolean() && shown->get<bool>()) return *node;
      }
    }
    // A fired signal ends the search with the signal's error; otherwise it waits 200 ms and tries
    // again.
    if (tab.signal().waitFor(kSearchPause)) return fail(tab.signal().error());
  }
}

struct PressPoint {
  double x = 0, y = 0;
  bool covered = false;
};

// The button's centre on screen and whether something else lies there.
Result<PressPoint> pressPoint(const Tab& tab, bool accept, CoverNote& note) {
  auto node = shownButton(tab);
  if (!node) return fail(node.error());
  if (auto s = scrollIntoViewIfNeeded(tab, *node); !s) return fail(s.error());
  auto quads = getContentQuads(tab, *node);
  if (!quads) return fail(quads.error());
  if (quads->empty()) return fail("o botão Upload não tem área na tela");
  const auto& q = quads->front();
  PressPoint point;
  // The mean of the quad's four corners: (0,0), (100,0), (100,40), (0,40) give (50,20).
  point.x = (q[0] + q[2] + q[4] + q[6]) / 4;
  point.y = (q[1] + q[3] + q[5] + q[7]) / 4;
  auto object = resolveNode(tab, *node);
  if (!object) return fail(object.error());
  auto cover = callFunctionOn(tab, kCoverCheck, *object, {point.x, point.y, accept});
  if (!cover) return fail(cover.error());
  // A missing key, or an answer that is not an object, gives a static null, which the checks below
  // treat as not boolean and not string.
  auto field = [&](const char* key) -> const nlohmann::json& {
    static const nlohmann::json none;
    if (!cover->is_object()) return none;
    auto it = cover->find(key);
    return it == cover->end() ? none : *it;
  };
  const auto& covered = field("covered");
  // Anything but a true "covered", a malformed answer included, counts as uncovered.
  if (!covered.is_boolean() || !covered.get<bool>()) return point;
  point.covered = true;
  if (const auto& text = field("text"); note.text.empty() && text.is_string()) note.text = text.get<std::string>();
  if (const auto& accepted = field("accepted"); accepted.is_string() && !accepted.get<std::string>().empty()) {
    note.accepted = accepted.get<std::string>();
  }
  return point;
}

Status mouseClick(const Tab& tab, CoverNote& note) {
  auto point = pressPoint(tab, true, note);
  if (!point) return fail(point.error());
  // A pressed accept button gets its dialog a moment to go away.
  for (int check = 0; point->covered && !note.accepted.empty() && check < kClearChecks; ++check) {
    if (tab.signal().waitFor(kClearPause)) return fail(tab.signal().error());
    point = pressPoint(tab, false, note);
    if (!point) return fail(point.error());
  }
  // A press on the cover would count as done and reach nothing.
  if (point->covered) return fail("o botão Upload está coberto por outro elemento");
  // The release is sent only after the press succeeded, at the same point.
  if (auto s = dispatchMouseEvent(tab, "mousePressed", point->x, point->y); !s) return s;
  return dispatchMouseEvent(tab, "mouseReleased", point->x, point->y);
}

}  // namespace

Status clickUpload(const Tab& tab, const Logger& log) {
  CoverNote note;
  // The first mouse attempt already accepts, so the log lines below can name the button it pressed
  // even when the attempt failed.
  auto mouse = runT(tab, kMouseLimit, {[&](const Tab& t) { return mouseClick(t, note); }});
  if (!note.text.empty()) log("   janela sobre o botão Upload: %s", note.text);
  if (!note.accepted.empty()) log("   pressionado \"%s\" na janela", note.accepted);
  if (mouse) return {};
  // The fallback counts only when the script ran and gave true; otherwise the caller gets the
  // mouse attempt's error.
  bool clicked = false;
  auto script = runT(tab, kScriptLimit, {[&](const Tab& t) -> Status {
                       auto value = evaluate(t, kScriptClickUpload);
                       if (!value) return fail(value.error());
                       clicked = value->is_boolean() && value->get<bool>();
                       return {};
                     }});
  if (script && clicked) return {};
  return mouse;
}

}  // namespace quillmore
