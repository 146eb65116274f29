// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The display server's descriptor, from SDL's window-system information.
#include "hosts/window/display_connection.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

int DisplayConnection(SDL_Window* Shown) {
  SDL_SysWMinfo Info;
  SDL_VERSION(&Info.version);
  if (!SDL_GetWindowWMInfo(Shown, &Info)) return -1;
#ifdef SDL_VIDEO_DRIVER_X11
  if (Info.subsystem == SDL_SYSWM_X11) return ConnectionNumber(Info.info.x11.display);
#endif
  return -1;
}
