/*
 * Reads the file-request page through one script evaluated in the tab, checks its returned fields
 * into a pageState, and polls that reading until a condition holds. readState runs the probe under
 * runT and hands the value to decodePageState; waitFor calls readState repeatedly, pausing on the
 * tab's signal between probes so that cancellation ends the wait at once.
 */
#include "page_state.h"

#include "devtools_commands.h"
#include "run_actions.h"

namespace quillmore {

using json = nlohmann::json;

// Names, details and progress are read whenever the uploading block exists, visible or not; the
// finished text only when that block is visible. The slices count UTF-16 units.
const std::string_view kPageStateProbe = R"JS((() => {
  const vis = e => !!e && !e.classList.contains('hidden') && e.getClientRects().length > 0;
  const $ = s => document.querySelector(s);
  const squash = t => (t || '').replace(/\s+/g, ' ').trim();
  const fin = $('.content-upload-block.block-finished');
  const upl = $('.content-upload-block.block-uploading');
  const emp = $('.content-upload-block.block-empty');
  const names = upl ? [...upl.querySelectorAll('.item-name')].map(e => (e.textContent || '').trim()) : [];
  const details = upl ? [...upl.querySelectorAll('.block-uploading-item')].map(e => squash(e.innerText)).join(' ; ') : '';
  const progress = upl ? [...upl.querySelectorAll('.block-uploading-item')]
      .map(e => { const bar = e.querySelector('.item-progress-bar'); return bar ? bar.style.width.trim() : ''; })
      .filter(w => w !== '').join(' ; ') : '';
  const btn = [...document.querySelectorAll('.action-block button')].find(vis);
  const dialogs = [...document.querySelectorAll('.mega-dialog')].filter(vis)
      .map(e => squash(e.innerText)).filter(t => t !== '').join(' ; ');
  return {
    finished: vis(fin),
    uploading: vis(upl),
    empty: vis(emp),
    names,
    details,
    uploadBtn: !!btn,
    finText: vis(fin) ? squash(fin.innerText).slice(0, 200) : '',
    dialogs: dialogs.slice(0, 300),
    progress: progress.slice(0, 300),
  };
})())JS";

namespace {

constexpr auto kProbeLimit = std::chrono::seconds(10);
// The pause between probes in waitFor, spent waiting on the tab's signal.
constexpr auto kProbePause = std::chrono::milliseconds(500);

Error badField(const char* key) {
  return Error(std::string("estado da página ilegível: campo \"") + key + "\" de tipo inesperado");
}

// A missing or null key leaves `out` as it was, its default; `out` is written only when the type
// matches.
Status readBool(const json& object, const char* key, bool& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_boolean()) return fail(badField(key));
  out = it->get<bool>();
  return {};
}

Status readText(const json& object, const char* key, std::string& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return fail(badField(key));
  out = it->get<std::string>();
  return {};
}

}  // namespace

Result<pageState> decodePageState(const json& value) {
  if (!value.is_object()) return fail("estado da página ilegível: o script não devolveu um objeto");
  pageState state;
  // The list builds every status first, filling fields as it goes; the loop then reports the first
  // failure in list order and the half-filled state is dropped.
  for (auto status : {readBool(value, "finished", state.Finished), readBool(value, "uploading", state.Uploading),
                      readBool(value, "empty", state.Empty), readText(value, "details", state.Details),
                      readBool(value, "uploadBtn", state.UploadBtn), readText(value, "finText", state.FinText),
                      readText(value, "dialogs", state.Dialogs), readText(value, "progress", state.Progress)}) {
    if (!status) return fail(status.error());
  }
  if (auto it = value.find("names"); it != value.end() && !it->is_null()) {
    if (!it->is_array()) return fail(badField("names"));
    for (const auto& name : *it) {
      // One non-string entry fails the whole record.
      if (!name.is_string()) return fail(badField("names"));
      state.Names.push_back(name.get<std::string>());
    }
  }
  return state;
}

Result<pageState> readState(const Tab& tab) {
  json value;
  auto status = runT(tab, kProbeLimit, {[&](const Tab& t) -> Status {
                       auto result = evaluate(t, kPageStateProbe);
                       if (!result) return fail(result.error());
                       value = std::move(*result);
                       return {};
                     }});
  // Any failure of the run is returned unchanged; only a value the run obtained is decoded.
  if (!status) return fail(status.error());
  return decodePageState(value);
}

bool waitFor(const Tab& tab, std::chrono::steady_clock::duration limit,
             const std::function<bool(const pageState&)>& condition) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  // The deadline is checked only before each probe, so a call can outlast `limit` by one probe and
  // one pause; with a 2 s limit and instant probes it probes at about 0, 0.5, 1 and 1.5 s.
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto state = readState(tab); state && condition(*state)) return true;
    if (tab.signal().waitFor(kProbePause)) return false;
  }
  return false;
}

}  // namespace quillmore
