// click_upload.h: clickUpload, pressing the page's Upload button (".action-block
// button"): a real mouse click on the first such element once it is shown,
// else a script click on the first displayed one. Runs on the caller's thread.
#pragma once

#include <string_view>

#include "devtools.h"
#include "error.h"

namespace quillmore {

// The script of the second stage: clicks the first ".action-block button"
// that lacks the class "hidden" and has a layout box; its value says whether
// one was clicked.
extern const std::string_view kScriptClickUpload;

// Mouse click under a 15-second limit; when that fails for any reason, the
// script click under 5 seconds. No error means a click was delivered;
// otherwise the error is the mouse-click stage's.
Status clickUpload(const Tab& tab);

}  // namespace quillmore
