// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/window/window_presenter.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

#include "hosts/window/display_connection.h"
#include "hosts/window/note_picture.h"
#include "hosts/window/window_icon.h"
#include "pc/pc.h"

namespace {

// The share of a core that presenting a screen that never stops changing may take,
// counted over every thread of the process (an OpenGL on the CPU draws in several).
constexpr double PresentBudget = 0.008;

// Every thread's, since an OpenGL on the CPU draws in threads of its own.
uint64_t ProcessCpuMicros() {
  timespec T;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}

// Ends the program where the window cannot go on, through its normal end.
[[noreturn]] void Fail(const char* What) {
  std::fprintf(stderr, "stavrek: %s: %s\n", What, SDL_GetError());
  EndProgram(1);
}

// Whether this machine has a graphics card to draw with. Without one, OpenGL would be
// emulated on the CPU, at many times the cost of drawing the changed cells ourselves,
// and only loading it to find that out costs a tenth of a second and 70 MiB.
bool HaveGraphicsCard(const std::string& SoftwareGl) {
  const char* Soft = SoftwareGl.c_str();
  if (Soft && *Soft && SDL_strcmp(Soft, "0") != 0) return false;
#ifdef __linux__
  struct stat Info;
  for (const char* Device : {"/dev/dri/renderD128", "/dev/dri/card0", "/dev/nvidia0"}) {
    if (stat(Device, &Info) == 0) return true;
  }
  return false;
#else
  return true;
#endif
}

// The surface holds 32-bit pixels in the renderer's order, so rows copy as they are.
bool SurfaceTakesOurPixels(const SDL_Surface* S) {
  return S->format->BytesPerPixel == 4 && S->format->Rmask == 0xFF0000 &&
         S->format->Gmask == 0xFF00 && S->format->Bmask == 0xFF;
}

// Whether the renderer is an OpenGL that the CPU emulates (Mesa's llvmpipe, softpipe or
// swrast). Its back buffer is a picture in memory that presenting copies to the window
// and leaves as it was, so a frame needs only its changed parts drawn; and there every
// pixel drawn costs the CPU. A graphics card's buffers are swapped and come back with
// anything in them, and drawing them whole costs it next to nothing.
bool KeepsFrameAfterPresenting(SDL_Renderer* R) {
  SDL_RendererInfo Info;
  if (SDL_GetRendererInfo(R, &Info) != 0 || !Info.name) return false;
  if (SDL_strncmp(Info.name, "opengl", 6) != 0 || !SDL_GL_GetCurrentContext()) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto Get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!Get) return false;
  constexpr unsigned GlRenderer = 0x1F01;
  const char* Name = reinterpret_cast<const char*>(Get(GlRenderer));
  if (!Name) return false;
  for (const char* Soft : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
    if (std::strstr(Name, Soft)) return true;
  }
  return false;
}

} // namespace

WindowPresenter::WindowPresenter(const Environment& Env) {
  Open(Env);
}

WindowPresenter::~WindowPresenter() {
  if (NoteTexture) SDL_DestroyTexture(NoteTexture);
  if (Stream) SDL_DestroyTexture(Stream);
  if (Renderer) SDL_DestroyRenderer(Renderer);
  if (Shown) SDL_DestroyWindow(Shown);
}

void WindowPresenter::Open(const Environment& Env) {
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "stavrek: cannot open a window: %s\n", SDL_GetError());
    SDL_Quit();
    EndProgram(1);
  }
  // Without a display SDL falls back to drawing nowhere, and the game would run unseen and
  // beyond reach of the keyboard; only a driver asked for by name may do that.
  const char* Driver = SDL_GetCurrentVideoDriver();
  const char* AskedDriver = Env.VideoDriver.c_str();
  bool Unseen =
      Driver && (SDL_strcmp(Driver, "offscreen") == 0 || SDL_strcmp(Driver, "dummy") == 0);
  if (Unseen && !(AskedDriver && *AskedDriver)) {
    std::fprintf(stderr, "stavrek: no display to open a window on; run it on a desktop, or "
                         "headless with STAVREK_SCRIPT=FILE\n");
    SDL_Quit();
    EndProgram(1);
  }
  WindowSize Size{640, 480};
  SDL_Rect Desktop;
  if (SDL_GetDisplayUsableBounds(0, &Desktop) == 0) Size = DefaultWindowSize(Desktop.w, Desktop.h);
  // The way of drawing is chosen before the window is made, so that nothing is made only
  // to be thrown away: a renderer named in SDL_RENDER_DRIVER as it is (SDL's software one
  // is our surface, drawn in parts), a graphics card's where there is one, else the
  // surface.
  const char* Asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  bool AskedRenderer = Asked && *Asked;
  bool Software = AskedRenderer && SDL_strcasecmp(Asked, "software") == 0;
  bool UseRenderer = AskedRenderer ? !Software : HaveGraphicsCard(Env.SoftwareGl);
  bool OpenGl = UseRenderer && (!AskedRenderer || SDL_strncasecmp(Asked, "opengl", 6) == 0);
  Uint32 Flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                 (OpenGl ? SDL_WINDOW_OPENGL : 0);
  Shown = SDL_CreateWindow("Stavrek", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Size.W,
                           Size.H, Flags);
  if (!Shown) Fail("cannot open a window");
  if (!UseRenderer) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Surface* S = SDL_GetWindowSurface(Shown);
    OnSurface = S && SurfaceTakesOurPixels(S);
    // A window whose surface holds other pixels: SDL's software renderer converts.
    if (!OnSurface) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  }
  if (!OnSurface) {
    Renderer = SDL_CreateRenderer(Shown, -1, 0);
    if (!Renderer) Fail("cannot draw in the window");
    KeepsFrame = KeepsFrameAfterPresenting(Renderer);
  }
  SDL_SetWindowMinimumSize(Shown, 320, 240);
  Display = DisplayConnection(Shown);
  // The icon of the desktop's menus, once the window is the one that stays.
  if (SDL_Surface* Icon = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(WindowIcon), WindowIconSize, WindowIconSize, 32, WindowIconSize * 4,
          SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetWindowIcon(Shown, Icon);
    SDL_FreeSurface(Icon);
  }
  PaintBackgroundBlack(Shown);
  // Shown only now: choosing how to draw may make SDL build the window anew, and the
  // player should see one window open, not several flash by. Black from its first frame,
  // whatever the way of drawing, until the first picture.
  SDL_ShowWindow(Shown);
  if (Renderer) {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderPresent(Renderer);
  } else if (SDL_Surface* S = SDL_GetWindowSurface(Shown)) {
    SDL_FillRect(S, nullptr, 0);
    SDL_UpdateWindowSurface(Shown);
  }
  ReadFrameRate();
}

void WindowPresenter::ReadFrameRate() {
  SDL_DisplayMode Mode;
  int Index = SDL_GetWindowDisplayIndex(Shown);
  int Hz = 60;
  if (Index >= 0 && SDL_GetCurrentDisplayMode(Index, &Mode) == 0 && Mode.refresh_rate > 0) {
    Hz = Mode.refresh_rate;
  }
  FrameSpacing = 1000000 / static_cast<uint64_t>(Hz);
}

uint64_t WindowPresenter::KeepUp(uint64_t Now) {
  if (Now >= RecheckAt) Checked = false;
  if (!Checked && Now >= NextFrameAt) Refresh(Now);
  return Checked ? RecheckAt : NextFrameAt;
}

void WindowPresenter::KeyTaken() {
  NextFrameAt = std::min(NextFrameAt, LastFrameAt + FrameSpacing);
  Checked = false;
}

bool WindowPresenter::PresentedSince() {
  bool Was = Presented;
  Presented = false;
  return Was;
}

void WindowPresenter::ToggleFullscreen() {
  Uint32 Flags = SDL_GetWindowFlags(Shown);
  if (!(Flags & SDL_WINDOW_FULLSCREEN)) {
    MaximisedBeforeFullscreen = Maximised || (Flags & SDL_WINDOW_MAXIMIZED);
    SDL_SetWindowFullscreen(Shown, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  SDL_SetWindowFullscreen(Shown, 0);
  // Leaving fullscreen gives the window its size from before, not its maximised state.
  if (MaximisedBeforeFullscreen) SDL_MaximizeWindow(Shown);
}

// Mended: a note is seen in fullscreen too, where the window's title is not: in the bars
// beside the picture, or on a screen of the picture's shape over what shows nothing.
void WindowPresenter::ShowNote(std::string_view Text) {
  if (Text == Note) return;
  Note = Text;
  if (!(SDL_GetWindowFlags(Shown) & SDL_WINDOW_FULLSCREEN)) return;
  Redraw = true;
  Checked = false;
}

bool WindowPresenter::NoteShown() const {
  return !Note.empty() && (SDL_GetWindowFlags(Shown) & SDL_WINDOW_FULLSCREEN);
}

bool WindowPresenter::NoteOverPicture() const {
  return NoteShown() && !NoteBox.Empty() && NoteBox.X < Area.X + Area.W &&
         Area.X < NoteBox.X + NoteBox.W && NoteBox.Y < Area.Y + Area.H &&
         Area.Y < NoteBox.Y + NoteBox.H;
}

void WindowPresenter::HandleEvent(const SDL_Event& E, uint64_t Now) {
  switch (E.type) {
  case SDL_WINDOWEVENT:
    TrackState(E.window);
    switch (E.window.event) {
    // What the window lost or gained is painted at once, before the desktop's own
    // background shows there for a frame or more; before the first picture there is
    // nothing to paint. A window just shown (at the start, which the first picture
    // already covers) is drawn whole at the next picture, and its exposure with it.
    case SDL_WINDOWEVENT_EXPOSED:
      if (LastFrameAt != 0 && !Redraw) Resend(Now);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      Redraw = true;
      Checked = false;
      if (LastFrameAt != 0) Refresh(Now);
      break;
    case SDL_WINDOWEVENT_SHOWN:
      Redraw = true;
      Checked = false;
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: ReadFrameRate(); break;
    default: break;
    }
    break;
  case SDL_RENDER_DEVICE_RESET:
    // Every texture is gone: make them again and upload the whole picture.
    if (Stream) SDL_DestroyTexture(Stream);
    if (NoteTexture) SDL_DestroyTexture(NoteTexture);
    Stream = NoteTexture = nullptr;
    StreamW = StreamH = 0;
    [[fallthrough]];
  case SDL_RENDER_TARGETS_RESET:
    Redraw = true;
    Checked = false;
    break;
  default: break;
  }
}

// Mended: a maximised window comes back maximised from fullscreen whatever came between,
// a minimise included. Back from being minimised, SDL says the window is restored, then
// maximised, then restored again, at the size it had maximised (seen under openbox); so
// only a smaller size says that the window is no longer maximised.
void WindowPresenter::TrackState(const SDL_WindowEvent& Event) {
  // Fullscreen's own changes are not the window's.
  if (SDL_GetWindowFlags(Shown) & SDL_WINDOW_FULLSCREEN) return;
  switch (Event.event) {
  case SDL_WINDOWEVENT_MAXIMIZED:
    if (!Maximised) MaximisedWidth = MaximisedHeight = 0;
    Maximised = true;
    break;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    if (!Maximised) break;
    if (MaximisedWidth == 0) {
      MaximisedWidth = Event.data1;
      MaximisedHeight = Event.data2;
    } else if (Event.data1 < MaximisedWidth || Event.data2 < MaximisedHeight) {
      Maximised = false;
    }
    break;
  default: break;
  }
}

void WindowPresenter::Resend(uint64_t Now) {
  // The last frame is still ours, on the surface or in a back buffer that keeps it: it
  // is only sent again, not drawn.
  if (!Redraw && OnSurface) {
    SDL_Surface* S = SDL_GetWindowSurface(Shown);
    PixelRect For = S ? AspectRect(S->w, S->h) : PixelRect{};
    if (S && For.X == Area.X && For.Y == Area.Y && For.W == Area.W && For.H == Area.H) {
      SDL_UpdateWindowSurface(Shown);
      return;
    }
  } else if (!Redraw && KeepsFrame && Stream) {
    SDL_RenderPresent(Renderer);
    return;
  }
  Redraw = true;
  Checked = false;
  Refresh(Now);
}

void WindowPresenter::Refresh(uint64_t Now) {
  PixelRect Changed = Picture.Update(CurrentScreen(), BlinkPhaseAt(Now));
  Checked = true;
  RecheckAt = Picture.DependsOnBlink() ? NextBlinkTurn(Now) : Never;
  NextFrameAt = Now + FrameSpacing;
  if (Changed.Empty() && !Redraw) return;
  // A note over the picture finds its place anew with each change, so that it never
  // hides what the game has just drawn.
  if (NoteOverPicture()) Redraw = true;
  // A window nobody sees is drawn whole once it shows again.
  if (SDL_GetWindowFlags(Shown) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) {
    Redraw = true;
    return;
  }
  uint64_t Before = ProcessCpuMicros();
  if (OnSurface) {
    PresentOnSurface();
  } else {
    PresentWithRenderer();
  }
  Redraw = false;
  Presented = true;
  LastFrameAt = Now;
  // A change after a quiet spell is shown at once; a screen that keeps changing is shown
  // as often as the display refreshes or the budget allows, whichever is less.
  double Cost = static_cast<double>(ProcessCpuMicros() - Before);
  PresentCost = PresentCost == 0 ? Cost : 0.8 * PresentCost + 0.2 * Cost;
  NextFrameAt = Now + std::max(FrameSpacing, static_cast<uint64_t>(PresentCost / PresentBudget));
}

// Whether the picture must be drawn whole into an output of Width x Height.
bool WindowPresenter::Rescale(int Width, int Height) {
  PixelRect NewArea = AspectRect(Width, Height);
  bool Whole = Redraw || NewArea.W != Area.W || NewArea.H != Area.H || NewArea.X != Area.X ||
               NewArea.Y != Area.Y ||
               !Scaler.ConfiguredFor(Picture.Width(), Picture.Height(), NewArea.W, NewArea.H);
  if (Whole) {
    Area = NewArea;
    Scaler.Configure(Picture.Width(), Picture.Height(), Area.W, Area.H);
  }
  return Whole;
}

void WindowPresenter::PresentWithRenderer() {
  int OutW = 0, OutH = 0;
  SDL_GetRendererOutputSize(Renderer, &OutW, &OutH);
  bool Whole = Rescale(OutW, OutH);
  if (Area.Empty()) return;
  if (!Stream || StreamW != Area.W || StreamH != Area.H) {
    if (Stream) SDL_DestroyTexture(Stream);
    Stream = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               Area.W, Area.H);
    if (!Stream) Fail("cannot draw in the window");
    StreamW = Area.W;
    StreamH = Area.H;
    SDL_SetTextureScaleMode(Stream, SDL_ScaleModeNearest);
    Whole = true;
  }
  // Only the changed parts are scaled into the texture's memory and uploaded.
  Drawn.clear();
  if (Whole) {
    Drawn.push_back({0, 0, Area.W, Area.H});
  } else {
    for (const PixelRect& Part : Picture.ChangedParts()) {
      PixelRect Out = Scaler.OutputOf(Part);
      if (!Out.Empty()) Drawn.push_back(Out);
    }
  }
  for (const PixelRect& Out : Drawn) {
    SDL_Rect R{Out.X, Out.Y, Out.W, Out.H};
    void* Pixels = nullptr;
    int Pitch = 0;
    if (SDL_LockTexture(Stream, &R, &Pixels, &Pitch) != 0) continue;
    Scaler.Draw(Picture.Pixels(), ScreenRenderer::Pitch, Out, static_cast<uint32_t*>(Pixels),
                Pitch / static_cast<int>(sizeof(uint32_t)));
    SDL_UnlockTexture(Stream);
  }
  if (Whole) {
    // The note, drawn anew for the output as it is now.
    if (NoteTexture) SDL_DestroyTexture(NoteTexture);
    NoteTexture = nullptr;
    NoteBox =
        NoteShown() ? DrawNote(Note, OutW, OutH, Area, CurrentScreen(), NotePixels) : PixelRect{};
    if (!NoteBox.Empty()) {
      NoteTexture = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                      NoteBox.W, NoteBox.H);
      if (NoteTexture) {
        SDL_UpdateTexture(NoteTexture, nullptr, NotePixels.data(),
                          NoteBox.W * static_cast<int>(sizeof(uint32_t)));
      }
    }
  }
  if (Whole || !KeepsFrame) {
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_Rect Dest{Area.X, Area.Y, Area.W, Area.H};
    SDL_RenderCopy(Renderer, Stream, nullptr, &Dest);
    if (NoteTexture) {
      SDL_Rect At{NoteBox.X, NoteBox.Y, NoteBox.W, NoteBox.H};
      SDL_RenderCopy(Renderer, NoteTexture, nullptr, &At);
    }
  } else {
    // The back buffer still holds the last frame: only what changed is drawn over it.
    for (const PixelRect& Out : Drawn) {
      SDL_Rect From{Out.X, Out.Y, Out.W, Out.H};
      SDL_Rect To{Area.X + Out.X, Area.Y + Out.Y, Out.W, Out.H};
      SDL_RenderCopy(Renderer, Stream, &From, &To);
    }
  }
  SDL_RenderPresent(Renderer);
}

// Only the changed parts are drawn and sent to the display.
void WindowPresenter::PresentOnSurface() {
  SDL_Surface* S = SDL_GetWindowSurface(Shown);
  if (!S || !SurfaceTakesOurPixels(S)) return;
  bool Whole = Rescale(S->w, S->h);
  if (Area.Empty()) return;
  if (SDL_MUSTLOCK(S) && SDL_LockSurface(S) != 0) return;
  if (Whole) SDL_FillRect(S, nullptr, 0);
  std::vector<SDL_Rect> Updated;
  int Pitch = S->pitch / static_cast<int>(sizeof(uint32_t));
  auto* Base = static_cast<uint32_t*>(S->pixels) + static_cast<ptrdiff_t>(Area.Y) * Pitch + Area.X;
  auto Draw = [&](const PixelRect& Out) {
    Scaler.Draw(Picture.Pixels(), ScreenRenderer::Pitch, Out,
                Base + static_cast<ptrdiff_t>(Out.Y) * Pitch + Out.X, Pitch);
    Updated.push_back({Area.X + Out.X, Area.Y + Out.Y, Out.W, Out.H});
  };
  if (Whole) {
    Draw(PixelRect{0, 0, Area.W, Area.H});
  } else {
    for (const PixelRect& Part : Picture.ChangedParts()) {
      PixelRect Out = Scaler.OutputOf(Part);
      if (!Out.Empty()) Draw(Out);
    }
  }
  if (Whole) {
    NoteBox =
        NoteShown() ? DrawNote(Note, S->w, S->h, Area, CurrentScreen(), NotePixels) : PixelRect{};
  }
  if (Whole && !NoteBox.Empty()) {
    const PixelRect& Box = NoteBox;
    auto* Rows = static_cast<uint32_t*>(S->pixels);
    for (int Y = 0; Y < Box.H && Box.Y + Y < S->h; ++Y) {
      if (Box.Y + Y < 0) continue;
      int W = std::min(Box.W, S->w - Box.X);
      if (Box.X < 0 || W <= 0) break;
      std::memcpy(Rows + static_cast<ptrdiff_t>(Box.Y + Y) * Pitch + Box.X,
                  NotePixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Box.W),
                  static_cast<size_t>(W) * sizeof(uint32_t));
    }
  }
  if (SDL_MUSTLOCK(S)) SDL_UnlockSurface(S);
  if (Whole) {
    SDL_UpdateWindowSurface(Shown);
  } else if (!Updated.empty()) {
    SDL_UpdateWindowSurfaceRects(Shown, Updated.data(), static_cast<int>(Updated.size()));
  }
}
