// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The display server's descriptor and the window's background, from SDL's window-system
// information.
#include "hosts/window/display_connection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

int DisplayConnection(SDL_Window* Shown) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(Shown, &Info)) return -1;
#ifdef SDL_VIDEO_DRIVER_X11
  if (Info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(Info.info.x11.display);
#endif
  return -1;
}

void PaintBackgroundBlack(SDL_Window* Shown) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(Shown, &Info)) return;
#ifdef SDL_VIDEO_DRIVER_X11
  if (Info.subsystem != SDL_SYSWM_X11) return;
  // Through the library SDL has loaded, which the program does not link itself.
  void* X11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!X11) return;
  using SetBackground = int (*)(Display*, Window, unsigned long);
  if (auto Set = reinterpret_cast<SetBackground>(dlsym(X11, "XSetWindowBackground"))) {
    Display* D = Info.info.x11.display;
    Set(D, Info.info.x11.window, BlackPixel(D, DefaultScreen(D)));
  }
  dlclose(X11);
#endif
}
