// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window itself and the virtual PC's screen in it. A picture is presented only when
// the screen changed, at most as often as the display refreshes and within a small share
// of a core, and a key's effect at the first look after the program has read it.
//
// The picture is scaled on the CPU in the same way for every way of showing it (see
// PictureScaler), and only the changed parts are scaled, sent and drawn. Without a
// graphics card it goes straight onto the window's shared-memory surface; with a
// renderer, into a texture of the picture area's size, of which only the changed parts
// are uploaded and, where the renderer keeps the last frame (an OpenGL on the CPU), drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/environment.h"
#include "hosts/render.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;
struct SDL_WindowEvent;

class WindowPresenter {
public:
  static constexpr uint64_t Never = ~0ull;

  // Opens the window, shown and drawn with the way that the environment Env and the
  // machine allow; ends the program where there is no display to open it on.
  explicit WindowPresenter(const Environment& Env);
  ~WindowPresenter();
  WindowPresenter(const WindowPresenter&) = delete;
  WindowPresenter& operator=(const WindowPresenter&) = delete;

  SDL_Window* Window() const { return Shown; }
  // The display server's connection, where there is one to watch; else -1.
  int DisplayFd() const { return Display; }

  // Brings the window in line with the screen where a picture is due; Now as the host's
  // clock counts, in microseconds.
  void RefreshIfDue(uint64_t Now) {
    if (Now >= NextFrameAt) Refresh(Now);
  }
  // For a wait: the picture and its blink are kept up to date, and the moment of the
  // next look comes back.
  uint64_t KeepUp(uint64_t Now);
  // A wait starts: the screen may have changed since the last look.
  void Recheck() { Checked = false; }
  // The program took a key: its change is shown at the first look after, however costly
  // pictures have been; the budget holds back only screens that change by themselves.
  void KeyTaken();
  // Whether a picture was presented since the last call (the display server's messages
  // may have come in meanwhile, unseen).
  bool PresentedSince();

  // The window's and the renderer's events.
  void HandleEvent(const SDL_Event& E, uint64_t Now);
  // Alt+Enter: fullscreen, or back to the window as it was, maximised included.
  void ToggleFullscreen();
  // The note for the player (empty for none), which the title shows; in fullscreen, where
  // the title is not seen, it is drawn in the black bars beside the picture, or where
  // there are none over a part of the picture that shows nothing (see note_picture.h).
  void ShowNote(std::string_view Text);

private:
  SDL_Window* Shown = nullptr;
  int Display = -1;
  ScreenRenderer Picture;
  PictureScaler Scaler;

  // Drawing with a renderer: the scaled picture in a streaming texture of its size.
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Stream = nullptr;
  int StreamW = 0, StreamH = 0;
  // The renderer's back buffer still holds the last frame after presenting it, so that
  // only the changed parts need drawing.
  bool KeepsFrame = false;
  // Drawing on the window's surface.
  bool OnSurface = false;
  PixelRect Area; // the picture's 4:3 part of the output
  std::vector<PixelRect> Drawn;

  // Whether the window is maximised, as its events and sizes told: SDL forgets it when a
  // maximised window comes back from being minimised, while the window manager keeps it.
  bool Maximised = false;
  int MaximisedWidth = 0, MaximisedHeight = 0; // its size once maximised; 0 until known
  bool MaximisedBeforeFullscreen = false;
  std::string Note;
  std::vector<uint32_t> NotePixels;
  SDL_Texture* NoteTexture = nullptr; // the note as the renderer draws it
  PixelRect NoteBox;
  bool Presented = false;
  uint64_t FrameSpacing = 1000000 / 60;
  double PresentCost = 0;   // CPU microseconds a picture takes, smoothed
  uint64_t NextFrameAt = 0; // no picture before this
  uint64_t LastFrameAt = 0; // when the last picture was presented
  uint64_t RecheckAt = 0;   // when a waiting screen must be looked at again (its blink)
  bool Checked = false;     // the picture matches the screen as the program left it
  bool Redraw = true;       // the window lost its contents and needs all of them again

  void Open(const Environment& Env);
  void TrackState(const SDL_WindowEvent& Event);
  void ReadFrameRate();
  void Refresh(uint64_t Now);
  void Resend(uint64_t Now);
  bool Rescale(int Width, int Height);
  void PresentWithRenderer();
  void PresentOnSurface();
  // Whether a note is to be drawn (fullscreen only), and whether it lies over the picture.
  bool NoteShown() const;
  bool NoteOverPicture() const;
};
