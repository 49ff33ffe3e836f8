// devtools_commands.h: the protocol commands the upload uses, as typed calls
// on a Tab. Each runs under the tab's signal (its cancellation and deadline)
// and fails with the signal's error, the browser's refusal or the page's
// exception. Same thread rules as Tab::call.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "devtools.h"
#include "error.h"

namespace quillmore {

// Page.navigate, then waits for the new document's load event. Fails with
// "page load error %s" and the browser's error text when the navigation or
// the request for the main document fails; the HTTP status is not examined.
Status navigate(const Tab& tab, const std::string& url);

// Waits (DOM.querySelector, every 100 ms) until an element matching `css` exists.
Status waitForSelector(const Tab& tab, const std::string& css);

struct EvalOptions {
  bool byValue = true;        // returnByValue
  bool awaitPromise = false;  // wait for a promise's outcome
};

// Runtime.evaluate; the reply as it comes ({"result", "exceptionDetails"}).
// Only a failed command is an error: a thrown exception is in the reply.
Result<nlohmann::json> evaluateRaw(const Tab& tab, std::string_view expression, EvalOptions options = {});

// Runtime.evaluate by value: the script's value as JSON. A thrown exception
// and an undefined value are errors.
Result<nlohmann::json> evaluate(const Tab& tab, std::string_view expression, bool awaitPromise = false);

// Runtime.callFunctionOn the object `objectId` (as `this`), with `args` as its
// arguments' values; the value returned, by value. Errors as evaluate().
Result<nlohmann::json> callFunctionOn(const Tab& tab, std::string_view declaration, const std::string& objectId,
                                      const nlohmann::json& args = nlohmann::json::array());

// The text of a Runtime exceptionDetails: its "text" and the exception's
// first line ("Uncaught Error: boom").
std::string exceptionText(const nlohmann::json& details);

// DOM.getDocument: the node id of the document.
Result<long long> documentNode(const Tab& tab);
// DOM.querySelector under `node`: the first match's node id, 0 when none.
Result<long long> querySelector(const Tab& tab, long long node, const std::string& css);
// DOM.getBoxModel: the "model" object.
Result<nlohmann::json> getBoxModel(const Tab& tab, long long node);
// DOM.getContentQuads: each quad's four corners as x1,y1,...,x4,y4.
Result<std::vector<std::array<double, 8>>> getContentQuads(const Tab& tab, long long node);
Status scrollIntoViewIfNeeded(const Tab& tab, long long node);
// DOM.resolveNode: a reference (objectId) to the node for Runtime calls.
Result<std::string> resolveNode(const Tab& tab, long long node);

// DOM.setFileInputFiles on the input behind `objectId`, or behind a backend node id.
Status setFileInputFiles(const Tab& tab, const std::vector<std::string>& files, const std::string& objectId);
Status setFileInputFilesByNode(const Tab& tab, const std::vector<std::string>& files, long long backendNodeId);

// Input.dispatchMouseEvent of `type` ("mousePressed", "mouseReleased") with
// the left button and click count 1 at the viewport point (x, y).
Status dispatchMouseEvent(const Tab& tab, const std::string& type, double x, double y);
// Input.dispatchDragEvent of `type` ("dragEnter", "dragOver", "drop") at
// (x, y) carrying `files`, no items, copy allowed (mask 1), no modifiers.
Status dispatchDragEvent(const Tab& tab, const std::string& type, double x, double y,
                         const std::vector<std::string>& files);

Status setBypassCSP(const Tab& tab, bool enabled);
// While enabled, the page's file choosers open no dialog and send
// Page.fileChooserOpened instead (see Tab::listen).
Status setInterceptFileChooserDialog(const Tab& tab, bool enabled);

struct ScreenshotOptions {
  std::string format = "png";  // "png" or "jpeg"
  int quality = 0;             // jpeg only; 0 leaves the browser's default
  bool fullPage = false;       // the whole page, beyond the viewport
};
// Page.captureScreenshot (fromSurface set): the image's bytes.
Result<std::string> captureScreenshot(const Tab& tab, const ScreenshotOptions& options = {});

// Decodes standard base64 (padding optional); nothing on a bad character.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace quillmore
