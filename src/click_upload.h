// click_upload.h: clickUpload, pressing the page's Upload button (".action-block
// button"): a real mouse click on the first such element once it is shown
// and nothing else lies over it, else a script click on the first displayed
// one. Runs on the caller's thread.
#pragma once

#include <string_view>

#include "devtools.h"
#include "error.h"
#include "logger.h"

namespace quillmore {

// The script of the second stage: clicks the first ".action-block button"
// that lacks the class "hidden" and has a layout box; its value says whether
// one was clicked.
extern const std::string_view kScriptClickUpload;

// Tells whether another element lies over the button (`this`) at the press
// point (x, y). When one does, answers the covering dialog's text and, when
// `accept` holds and a shown dialog there offers an accept button ("Aceitar",
// "OK", "Accept"...), presses it and answers its text.
extern const std::string_view kCoverCheck;

// Mouse click under a 15-second limit; when that fails for any reason, the
// script click under 5 seconds. Before the mouse press the press point is
// checked: a dialog over the button has its accept button pressed first;
// when the button stays covered, the mouse stage counts as failed (a press
// there would land on the cover). The covering dialog's text is logged once.
// No error means a click was delivered; otherwise the error is the
// mouse-click stage's.
Status clickUpload(const Tab& tab, const Logger& log = Logger());

}  // namespace quillmore
