// The four ways of handing the ZIP to the page, and the page helpers they
// share (clickReal, diagnose).
#include <condition_variable>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "attach_file.h"
#include "devtools_commands.h"
#include "file_server.h"
#include "page_helpers.h"
#include "quote.h"
#include "run_actions.h"
#include "sys.h"

namespace quillmore {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Matches file inputs but skips folder pickers. attachDirect and attachViaFetch both use the last
// match in document order.
constexpr const char* kFileInputs = "input[type=file]:not([webkitdirectory])";

// Evaluates `script` by value and keeps its JSON value.
Action evaluateInto(std::string script, nlohmann::json& value, bool awaitPromise = false) {
  // The action holds a reference to `value`, so the caller's JSON must outlive its run. `value` is
  // written only when the evaluation succeeds.
  return [script = std::move(script), &value, awaitPromise](const Tab& t) -> Status {
    auto result = evaluate(t, script, awaitPromise);
    if (!result) return fail(result.error());
    value = std::move(*result);
    return {};
  };
}

// A missing or non-numeric key reads as 0.0, so a malformed reply yields the viewport's top-left
// corner.
double number(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// The file chooser's input, handed from the event thread to the waiting way.
// Holds one value; a second one is dropped.
class ChooserQueue {
 public:
  // Only the first node is kept until take() empties the slot; nodes offered while it is full are
  // discarded. The notification is sent after the lock is released.
  void offer(long long node) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_ = node;
    }
    cv_.notify_one();
  }
  // Returns empty when the timeout passes with nothing offered. Otherwise it returns the value and
  // clears the slot, so the next call waits again.
  std::optional<long long> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return std::exchange(value_, std::nullopt);
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<long long> value_;
};

// Keeps only the string items of the array under `key`. A missing key or a non-array gives an
// empty list, so diagnose always emits all three arrays.
std::vector<std::string> textList(const nlohmann::json& value, const char* key) {
  std::vector<std::string> out;
  auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Compact JSON that is also safe inside HTML: <, >, & and the JavaScript line
// terminators are escaped.
std::string safeCompactJson(const nlohmann::json& value) {
  // Invalid UTF-8 from page text is replaced instead of throwing. Non-ASCII text stays raw UTF-8,
  // which is why the line terminators are matched below in their three-byte encoded form.
  std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // Skips the two trailing bytes of the sequence so they are not copied after the escape.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Asks for the last non-folder file input as a remote object (byValue false) so its objectId can
// be passed to setFileInputFiles. A script exception or a null result fails before any file is
// set.
Status attachDirect(const Tab& tab, const std::string& zipPath) {
  const std::string script = fmt::format(
      "(() => {{ const l = document.querySelectorAll({}); return l.length ? l[l.length - 1] : null; }})()",
      quoteLiteral(kFileInputs));
  return runT(tab, 15s, {[&](const Tab& t) -> Status {
                auto reply = evaluateRaw(t, script, {.byValue = false});
                if (!reply) return fail(reply.error());
                if (auto details = reply->find("exceptionDetails"); details != reply->end()) {
                  return fail(details->value("text", std::string("exceção no script")));
                }
                const auto& result = (*reply)["result"];
                if (!result.contains("objectId")) return fail("campo de arquivo não encontrado na página");
                return setFileInputFiles(t, {zipPath}, result["objectId"].get<std::string>());
              }});
}

// The listener is registered before interception is enabled and before the button is clicked, so a
// chooser opened by the click is not missed. The event passes the chooser's backendNodeId, or 0
// when it carries none.
Status attachViaChooser(const Tab& tab, const std::string& zipPath) {
  ChooserQueue chooser;
  EventSubscription listening = tab.listen([&chooser](const std::string& method, const nlohmann::json& params) {
    if (method != "Page.fileChooserOpened") return;
    auto node = params.find("backendNodeId");
    chooser.offer(node != params.end() && node->is_number_integer() ? node->get<long long>() : 0);
  });
  if (auto on = setInterceptFileChooserDialog(tab, true); !on) {
    return fail(on.error().wrap("interceptar seletor"));
  }
  // Interception off first, then the listener goes (its destructor).
  struct InterceptionOff {
    const Tab& tab;
    ~InterceptionOff() { (void)setInterceptFileChooserDialog(tab, false); }
  } off{tab};

  // Clicks the first visible upload button; if none is found, this way ends without waiting.
  if (auto pressed = clickReal(tab,
                               "Array.from(document.querySelectorAll('.content-upload-block button, "
                               ".fr-add-more')).find(e => vis(e))");
      !pressed) {
    return fail(pressed.error().wrap("botão Adicionar"));
  }
  // Polls in 400 ms slices for up to 8 s. After the first empty slice it tries the upload menu
  // item, preferring the one with a file-upload icon, else the first visible item. menuClicked
  // becomes true only when a click succeeds, so a missing menu is retried on each slice.
  const auto deadline = Clock::now() + 8s;
  bool menuClicked = false;
  while (Clock::now() < deadline) {
    if (auto node = chooser.take(400ms)) {
      if (*node == 0) return fail("seletor aberto sem campo de arquivo");
      return runT(tab, 15s, {[&](const Tab& t) { return setFileInputFilesByNode(t, {zipPath}, *node); }});
    }
    if (!menuClicked) {
      menuClicked = clickReal(tab,
                              "(() => { const l = Array.from(document.querySelectorAll("
                              "'.fr-upload-menu .context-menu-items button')).filter(e => vis(e)); "
                              "return l.find(e => e.querySelector('[class*=icon-file-upload]')) || l[0]; })()")
                        .has_value();
    }
  }
  return fail("o seletor de arquivos não abriu");
}

// Scrolls the visible upload block, or the page body when none is visible, into view and takes its
// centre. It then sends dragEnter, dragOver and drop carrying the ZIP at that point, all under one
// 15-second limit.
Status attachViaDrop(const Tab& tab, const std::string& zipPath) {
  nlohmann::json point;
  if (auto found = runT(tab, 5s,
                        {evaluateInto(withHelpers(
                                          "(() => { const b = Array.from(document.querySelectorAll("
                                          "'.content-upload-block')).find(e => vis(e)) || document.body; "
                                          "b.scrollIntoView({block: 'center'}); const r = b.getBoundingClientRect(); "
                                          "return {x: r.left + r.width / 2, y: r.top + r.height / 2}; })()"),
                                      point)});
      !found) {
    return fail(found.error());
  }
  const double x = number(point, "x"), y = number(point, "y");
  std::vector<Action> drag;
  for (const char* type : {"dragEnter", "dragOver", "drop"}) {
    // Captures the event type and point by value and zipPath by reference; runT finishes before
    // this function returns, so the reference stays valid.
    drag.push_back([=, &zipPath](const Tab& t) -> Status {
      if (auto sent = dispatchDragEvent(t, type, x, y, {zipPath}); !sent) return fail(sent.error().wrap(type));
      return {};
    });
  }
  return runT(tab, 15s, drag);
}

std::chrono::minutes fetchTimeLimit(std::int64_t size) {
  constexpr std::int64_t kGiB = 1LL << 30;
  // Negative sizes count as 0. Examples: 0 bytes gives 0 + 1 + 2 = 3 minutes; 1.5 GiB gives 1 + 1
  // + 2 = 4 minutes; exactly 1 GiB also gives 4.
  return std::chrono::minutes(std::max<std::int64_t>(size, 0) / kGiB + 1 + 2);
}

Status attachViaFetch(const Tab& tab, const std::string& zipPath, std::int64_t size) {
  auto server = serveFile(zipPath);
  if (!server) return fail(server.error());
  const std::string base = fromPath(toPath(zipPath).filename());
  // The page fetches the ZIP from the local server, rejects a bad HTTP status or a blob whose size
  // differs from `size`, and wraps the blob as a File under the ZIP's base name. It places that
  // File on the last file input through a DataTransfer and fires bubbling input and change events.
  // The script returns 'ok' or a reason, and the reason becomes the error text.
  const std::string script = fmt::format(
      "(async () => {{ const r = await fetch({}); if (!r.ok) return 'HTTP ' + r.status; "
      "const b = await r.blob(); if (b.size !== {}) return 'tamanho recebido ' + b.size; "
      "const f = new File([b], {}, {{type: 'application/zip', lastModified: Date.now()}}); "
      "const l = document.querySelectorAll({}); if (!l.length) return 'sem campo de arquivo'; "
      "const i = l[l.length - 1]; const d = new DataTransfer(); d.items.add(f); i.files = d.files; "
      "i.dispatchEvent(new Event('input', {{bubbles: true}})); "
      "i.dispatchEvent(new Event('change', {{bubbles: true}})); return 'ok'; }})()",
      quoteLiteral(server->address()), size, quoteLiteral(base), quoteLiteral(kFileInputs));
  nlohmann::json answer;
  auto ran = runT(tab, fetchTimeLimit(size), {evaluateInto(script, answer, true)});
  // The server is stopped before the result is inspected, whether or not the evaluation succeeded.
  server->stop();
  if (!ran) return fail(ran.error());
  // A non-string answer is turned into its JSON text, so it still becomes an error message.
  std::string text = answer.is_string() ? answer.get<std::string>() : answer.dump();
  if (text == "ok") return {};
  return fail(text);
}

Status clickReal(const Tab& tab, const std::string& expression) {
  nlohmann::json target;
  // The element is scrolled into view before it is measured, so the centre falls inside the
  // viewport where the mouse events land. Any falsy expression result gives ok: false.
  const std::string script = withHelpers(fmt::format(
      "(() => {{ const e = ({}); if (!e) return {{ok: false}}; e.scrollIntoView({{block: 'center'}}); "
      "const r = e.getBoundingClientRect(); return {{ok: true, x: r.left + r.width / 2, y: r.top + r.height / 2}}; }})()",
      expression));
  if (auto found = runT(tab, 5s, {evaluateInto(script, target)}); !found) return fail(found.error());
  if (!target.is_object() || !target.value("ok", false)) return fail("elemento não encontrado");
  const double x = number(target, "x"), y = number(target, "y");
  // A press followed by a release at the same point makes one left-button click.
  return runT(tab, 5s, {[=](const Tab& t) { return dispatchMouseEvent(t, "mousePressed", x, y); },
                        [=](const Tab& t) { return dispatchMouseEvent(t, "mouseReleased", x, y); }});
}

std::string diagnose(const Tab& tab) {
  nlohmann::json value;
  // Lists every file input, including folder pickers, as id=count plus ':first name' when files
  // are present, with '?' for a missing id. Visible upload blocks are listed by their extra
  // classes, and queue entries by non-empty names.
  auto read = runT(
      tab, 5s,
      {evaluateInto(withHelpers(
                        "({campos: Array.from(document.querySelectorAll('input[type=file]')).map(i => "
                        "(i.id || '?') + (i.hasAttribute('webkitdirectory') ? '(pasta)' : '') + '=' + "
                        "(i.files ? i.files.length : 0) + (i.files && i.files.length ? ':' + i.files[0].name : '')), "
                        "blocos: Array.from(document.querySelectorAll('.content-upload-block')).filter(e => vis(e))"
                        ".map(e => (e.getAttribute('class') || '').replace('content-upload-block', '').trim()), "
                        "fila: Array.from(document.querySelectorAll('.item-name')).map(e => e.textContent.trim())"
                        ".filter(t => t)})"),
                    value)});
  if (!read) return "indisponível: " + read.error().text();
  // The record is rebuilt through textList, so only strings under these three keys reach the log
  // line.
  nlohmann::json record = {{"blocos", textList(value, "blocos")},
                           {"campos", textList(value, "campos")},
                           {"fila", textList(value, "fila")}};
  return safeCompactJson(record);
}

}  // namespace quillmore
