// The Windows program's start. A GUI-subsystem program: it has no console.
#include <windows.h>

#include "config.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  quillmore::Config config = quillmore::LoadConfig();
  (void)config;
  return 0;
}
