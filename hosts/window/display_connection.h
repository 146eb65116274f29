// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's connection to its display server, to sleep on until it has something to
// say. Apart from the window host, since the window system's headers define names that
// clash with ours.
#pragma once

struct SDL_Window;

// The descriptor to poll for the display server's messages to Shown, or -1 where the
// window system has none to offer.
int DisplayConnection(SDL_Window* Shown);

// Mended: the display server paints what the window newly shows (a window grown, shown
// for the first time) black, as the picture's bars are, never its own white, before the
// picture is drawn there.
void PaintBackgroundBlack(SDL_Window* Shown);
