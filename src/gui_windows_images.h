// gui_windows_images.h: the PNG pictures inside the executable, decoded with
// the Windows Imaging Component (WIC) into a bitmap or an icon.
// Window thread only; COM must be started on it.
#pragma once

#include <windows.h>

namespace quillmore {

// A 32-bit top-down DIB section with premultiplied alpha (for AlphaBlend) of
// the PNG in RCDATA resource `id`; null when it is missing or cannot be decoded.
HBITMAP PngResourceBitmap(int id);

// An icon of the PNG in RCDATA resource `id`, at the PNG's own size; null on failure.
HICON PngResourceIcon(int id);

}  // namespace quillmore
