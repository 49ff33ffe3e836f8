// resource_ids.h: the numbers of the resources in app.rc, shared by the
// resource script and the window code.
#pragma once

#define IDI_APP 1          // icon group, 16 to 256 pixels
#define IDR_LOGO_PNG 101   // logo.png, 333 x 72 RGBA
#define IDR_ICON_PNG 102   // icon.png, 64 x 64 RGBA
