#include "click_upload.h"

#include "devtools_commands.h"
#include "run_actions.h"

namespace quillmore {

const std::string_view kScriptClickUpload = R"JS((() => {
  const btn = [...document.querySelectorAll('.action-block button')]
      .find(e => !!e && !e.classList.contains('hidden') && e.getClientRects().length > 0);
  if (!btn) return false;
  btn.click();
  return true;
})())JS";

namespace {

constexpr auto kMouseLimit = std::chrono::seconds(15);
constexpr auto kScriptLimit = std::chrono::seconds(5);
constexpr auto kSearchPause = std::chrono::milliseconds(200);
constexpr const char* kButton = ".action-block button";

// Whether the element is displayed: it has a size or at least one layout box.
constexpr const char* kDisplayedTest =
    "function() { return this.offsetWidth !== 0 || this.offsetHeight !== 0 || "
    "this.getClientRects().length > 0; }";

// The node of the first Upload button once it is shown, searching until the
// tab's signal (with its deadline) fires.
Result<long long> shownButton(const Tab& tab) {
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
    if (tab.signal().waitFor(kSearchPause)) return fail(tab.signal().error());
  }
}

Status mouseClick(const Tab& tab) {
  auto node = shownButton(tab);
  if (!node) return fail(node.error());
  if (auto s = scrollIntoViewIfNeeded(tab, *node); !s) return s;
  auto quads = getContentQuads(tab, *node);
  if (!quads) return fail(quads.error());
  if (quads->empty()) return fail("o botão Upload não tem área na tela");
  const auto& q = quads->front();
  double x = (q[0] + q[2] + q[4] + q[6]) / 4;
  double y = (q[1] + q[3] + q[5] + q[7]) / 4;
  if (auto s = dispatchMouseEvent(tab, "mousePressed", x, y); !s) return s;
  return dispatchMouseEvent(tab, "mouseReleased", x, y);
}

}  // namespace

Status clickUpload(const Tab& tab) {
  auto mouse = runT(tab, kMouseLimit, {mouseClick});
  if (mouse) return {};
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
