/*
 * Wraps DevTools protocol commands sent through Tab::call as typed functions, turning each reply
 * into a Result or Status and each failed call into its error. navigate is the one stateful
 * command: it listens to tab events before sending Page.navigate, collects them in a mutex-guarded
 * list shared with the handlers, and waits on a condition variable until the new loader's load
 * event, a failed main request or the tab's signal. evaluate and callFunctionOn share valueOf,
 * which turns a Runtime reply into a value or an exception text. captureScreenshot relies on
 * decodeBase64 for the image bytes.
 */
#include "devtools_commands.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "json_fields.h"

namespace quillmore {

using json = nlohmann::json;

namespace {

// How long waitForSelector waits on the tab's signal between lookups that found nothing.
constexpr auto kPollPause = std::chrono::milliseconds(100);

// find gives npos when there is no newline, and substr clamps it, so a one-line text comes back
// whole; "a\nb" gives "a".
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The value of a Runtime reply ({"result", "exceptionDetails"}), by value.
Result<json> valueOf(const json& reply) {
  // Exception details take precedence: a reply carrying them fails even if it also has a result.
  const auto& details = field(reply, "exceptionDetails");
  if (!details.is_null()) return fail(exceptionText(details));
  const auto& result = field(reply, "result");
  // A missing or non-object result, or one of type "undefined", has no value to hand back.
  if (stringField(result, "type") == "undefined" || !result.is_object()) {
    return fail("o script da página não devolveu valor");
  }
  return field(result, "value");
}

}  // namespace

std::string exceptionText(const json& details) {
  std::string text = stringField(details, "text");
  const auto& exception = field(details, "exception");
  std::string what = firstLine(stringField(exception, "description"));
  // A thrown value with no description, such as a thrown string, is shown as compact JSON, with
  // invalid UTF-8 replaced rather than throwing.
  if (what.empty() && !field(exception, "value").is_null()) {
    what = field(exception, "value").dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // With neither part, a fixed message; with only the text, the text alone.
  if (what.empty()) return text.empty() ? "exceção no script da página" : text;
  // Text "Uncaught" with description "Error: boom\n    at f" gives "Uncaught Error: boom".
  return text.empty() ? what : text + " " + what;
}

Status navigate(const Tab& tab, const std::string& url) {
  // Events are recorded from before the command, since the load may be
  // reported before the reply that names its loader.
  struct Seen {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, json>> events;
  };
  // Shared so that the state stays alive for as long as any handler holds it, even if an event
  // arrives while navigate is returning.
  auto seen = std::make_shared<Seen>();
  // Only these two event kinds are kept; everything else the tab reports is dropped.
  auto subscription = tab.listen([seen](const std::string& method, const json& params) {
    if (method != "Page.lifecycleEvent" && method != "Network.loadingFailed") return;
    {
      std::lock_guard lock(seen->mu);
      seen->events.emplace_back(method, params);
    }
    seen->cv.notify_all();
  });
  auto watch = tab.signal().onFire([seen] {
    { std::lock_guard lock(seen->mu); }
    seen->cv.notify_all();
  });

  // The network domain is on only during the navigation: it tells of a main
  // document whose request failed.
  if (auto on = tab.call("Network.enable"); !on) return fail(on.error());
  // Runs on every exit after Network.enable succeeded; it is skipped once the signal has fired,
  // and its result is ignored.
  auto networkOff = [&] {
    if (!tab.signal().fired()) (void)tab.call("Network.disable");
  };

  auto reply = tab.call("Page.navigate", {{"url", url}});
  if (!reply) {
    networkOff();
    return fail(reply.error());
  }
  if (auto errorText = stringField(*reply, "errorText"); !errorText.empty()) {
    networkOff();
    return fail("page load error " + errorText);
  }
  std::string loaderId = stringField(*reply, "loaderId");
  if (loaderId.empty()) {  // a move inside the same document: nothing loads
    networkOff();
    return {};
  }

  // Stays success unless a failed main request or the signal sets it.
  Status outcome;
  {
    std::unique_lock lock(seen->mu);
    // Index of the first unexamined event, so each event is checked once across wake-ups.
    std::size_t next = 0;
    bool done = false;
    while (!done) {
      seen->cv.wait(lock, [&] { return next < seen->events.size() || tab.signal().fired(); });
      // The signal is checked before pending events, so cancellation or the deadline wins even if
      // a load event is already queued.
      if (tab.signal().fired()) {
        outcome = fail(tab.signal().error());
        break;
      }
      // Stops at the first deciding event; later ones are not looked at.
      for (; next < seen->events.size() && !done; ++next) {
        const auto& [method, params] = seen->events[next];
        if (method == "Page.lifecycleEvent") {
          // A load event from another loader, such as the page being left, is ignored.
          if (stringField(params, "loaderId") == loaderId && stringField(params, "name") == "load") done = true;
        } else if (stringField(params, "requestId") == loaderId) {
          outcome = fail("page load error " + stringField(params, "errorText"));
          done = true;
        }
      }
    }
  }
  networkOff();
  return outcome;
}

Status waitForSelector(const Tab& tab, const std::string& css) {
  // The document node is fetched anew each round, so a document replaced between polls is still
  // searched.
  for (;;) {
    auto root = documentNode(tab);
    if (!root) return fail(root.error());
    auto node = querySelector(tab, *root, css);
    if (!node) return fail(node.error());
    // Node id 0 means no match yet; any other id ends the wait.
    if (*node != 0) return {};
    if (tab.signal().waitFor(kPollPause)) return fail(tab.signal().error());
  }
}

Result<json> evaluateRaw(const Tab& tab, std::string_view expression, EvalOptions options) {
  return tab.call("Runtime.evaluate", {{"expression", std::string(expression)},
                                       {"returnByValue", options.byValue},
                                       {"awaitPromise", options.awaitPromise}});
}

Result<json> evaluate(const Tab& tab, std::string_view expression, bool awaitPromise) {
  // Always by value, so valueOf can read "value" from the result.
  auto reply = evaluateRaw(tab, expression, EvalOptions{true, awaitPromise});
  if (!reply) return fail(reply.error());
  return valueOf(*reply);
}

Result<json> callFunctionOn(const Tab& tab, std::string_view declaration, const std::string& objectId,
                            const json& args) {
  json arguments = json::array();
  // Each argument becomes {"value": arg}: [1, "a"] is sent as [{"value":1},{"value":"a"}].
  // Non-array args send no arguments.
  if (args.is_array()) {
    for (const auto& arg : args) arguments.push_back({{"value", arg}});
  }
  auto reply = tab.call("Runtime.callFunctionOn", {{"functionDeclaration", std::string(declaration)},
                                                   {"objectId", objectId},
                                                   {"arguments", arguments},
                                                   {"returnByValue", true}});
  if (!reply) return fail(reply.error());
  return valueOf(*reply);
}

Result<long long> documentNode(const Tab& tab) {
  auto reply = tab.call("DOM.getDocument", {{"depth", 0}});
  if (!reply) return fail(reply.error());
  long long id = integerField(field(*reply, "root"), "nodeId");
  // Id 0 is treated as no document, the same value querySelector uses for no match.
  if (id == 0) return fail("o navegador não devolveu o documento");
  return id;
}

Result<long long> querySelector(const Tab& tab, long long node, const std::string& css) {
  auto reply = tab.call("DOM.querySelector", {{"nodeId", node}, {"selector", css}});
  if (!reply) return fail(reply.error());
  // Passes 0 through, so callers must tell "no match" from a found node.
  return integerField(*reply, "nodeId");
}

Result<json> getBoxModel(const Tab& tab, long long node) {
  auto reply = tab.call("DOM.getBoxModel", {{"nodeId", node}});
  if (!reply) return fail(reply.error());
  return field(*reply, "model");
}

Result<std::vector<std::array<double, 8>>> getContentQuads(const Tab& tab, long long node) {
  auto reply = tab.call("DOM.getContentQuads", {{"nodeId", node}});
  if (!reply) return fail(reply.error());
  std::vector<std::array<double, 8>> quads;
  for (const auto& quad : field(*reply, "quads")) {
    // Malformed quads are skipped rather than failing the call, so the list may come back empty.
    if (!quad.is_array() || quad.size() != 8) continue;
    std::array<double, 8> points{};
    bool ok = true;
    for (std::size_t i = 0; i < 8; ++i) {
      // Once one corner is not a number, ok stays false and the whole quad is dropped.
      ok = ok && quad[i].is_number();
      if (ok) points[i] = quad[i].get<double>();
    }
    if (ok) quads.push_back(points);
  }
  return quads;
}

Status scrollIntoViewIfNeeded(const Tab& tab, long long node) {
  auto reply = tab.call("DOM.scrollIntoViewIfNeeded", {{"nodeId", node}});
  if (!reply) return fail(reply.error());
  return {};
}

Result<std::string> resolveNode(const Tab& tab, long long node) {
  auto reply = tab.call("DOM.resolveNode", {{"nodeId", node}});
  if (!reply) return fail(reply.error());
  std::string objectId = stringField(field(*reply, "object"), "objectId");
  if (objectId.empty()) return fail("o navegador não devolveu referência ao elemento");
  return objectId;
}

Status setFileInputFiles(const Tab& tab, const std::vector<std::string>& files, const std::string& objectId) {
  auto reply = tab.call("DOM.setFileInputFiles", {{"files", files}, {"objectId", objectId}});
  if (!reply) return fail(reply.error());
  return {};
}

Status setFileInputFilesByNode(const Tab& tab, const std::vector<std::string>& files, long long backendNodeId) {
  auto reply = tab.call("DOM.setFileInputFiles", {{"files", files}, {"backendNodeId", backendNodeId}});
  if (!reply) return fail(reply.error());
  return {};
}

Status dispatchMouseEvent(const Tab& tab, const std::string& type, double x, double y) {
  auto reply = tab.call("Input.dispatchMouseEvent",
                        {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
  if (!reply) return fail(reply.error());
  return {};
}

Status dispatchDragEvent(const Tab& tab, const std::string& type, double x, double y,
                         const std::vector<std::string>& files) {
  json data = {{"items", json::array()}, {"files", files}, {"dragOperationsMask", 1}};
  auto reply = tab.call("Input.dispatchDragEvent", {{"type", type}, {"x", x}, {"y", y}, {"data", data}});
  if (!reply) return fail(reply.error());
  return {};
}

Status setBypassCSP(const Tab& tab, bool enabled) {
  auto reply = tab.call("Page.setBypassCSP", {{"enabled", enabled}});
  if (!reply) return fail(reply.error());
  return {};
}

Status setInterceptFileChooserDialog(const Tab& tab, bool enabled) {
  auto reply = tab.call("Page.setInterceptFileChooserDialog", {{"enabled", enabled}});
  if (!reply) return fail(reply.error());
  return {};
}

Result<std::string> captureScreenshot(const Tab& tab, const ScreenshotOptions& options) {
  json params = {{"format", options.format}, {"fromSurface", true}};
  // Quality is sent only when positive, so 0 leaves the browser's default.
  if (options.quality > 0) params["quality"] = options.quality;
  if (options.fullPage) {
    auto metrics = tab.call("Page.getLayoutMetrics");
    if (!metrics) return fail(metrics.error());
    const auto& size = field(*metrics, "cssContentSize");
    double width = numberField(size, "width"), height = numberField(size, "height");
    params["captureBeyondViewport"] = true;
    // Content of 1280 by 4000 gives a clip of x 0, y 0, width 1280, height 4000, scale 1; a zero
    // or missing size sends only captureBeyondViewport.
    if (width > 0 && height > 0) {
      params["clip"] = {{"x", 0}, {"y", 0}, {"width", width}, {"height", height}, {"scale", 1}};
    }
  }
  auto reply = tab.call("Page.captureScreenshot", params);
  if (!reply) return fail(reply.error());
  auto bytes = decodeBase64(stringField(*reply, "data"));
  // An empty or undecodable "data" is an invalid image.
  if (!bytes || bytes->empty()) return fail("o navegador devolveu uma imagem inválida");
  return std::move(*bytes);
}

std::optional<std::string> decodeBase64(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Only the low bits matter, so the shift overflowing an unsigned is harmless. "TWE": T (19)
    // then W (22) gives 1238 with 12 bits, which emits (1238 >> 4) & 0xFF = 77, 'M', and leaves 4
    // bits. E (4) gives 10 bits, which emits 97, 'a'. The last 2 bits are dropped.
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  // Six leftover bits come from one character after full groups; two or four leftover bits are
  // accepted without checking that they are zero.
  if (count >= 6) return std::nullopt;  // one lone character cannot end the text
  return out;
}

}  // namespace quillmore
