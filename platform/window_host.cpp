// The window host: shows the virtual PC's screen in an SDL window, feeds its keyboard,
// plays its speaker and tells the time.
//
// The program polls without pause, so this host paces it: a poll sleeps until a
// millisecond has passed since the last and handles the window's events every few, a
// waiting read sleeps on the event queue, and a picture is presented only when it
// changed, and not more often than the display refreshes.
//
// With a graphics card the picture goes to one streaming texture and is scaled there.
// Without one, the window's own shared-memory surface is drawn on the CPU, and only
// the parts that changed, so that a twinkling screen costs a few cells a frame.
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/host.h"
#include "platform/hosts.h"
#include "platform/keymap.h"
#include "platform/render.h"
#include "platform/screen_png.h"
#include "platform/speaker_audio.h"

namespace {

constexpr uint64_t Never = ~0ull;
constexpr int AudioRate = 48000;
constexpr int AudioFrames = 512;
// A square wave is loud for its amplitude; this keeps the speaker in the background.
constexpr float Volume = 0.12f;
// A poll of the keyboard sleeps until a millisecond has passed since the last; the
// window's events, which cost a round trip to the display server, are read every few.
constexpr uint64_t PollSpacing = 1000;  // microseconds
constexpr uint64_t EventSpacing = 4000; // microseconds
// The share of the CPU that presenting a screen that never stops changing may take.
// With a graphics card a picture costs a fraction of a millisecond and every refresh
// of the display gets one; drawn on the CPU, pictures come less often instead.
constexpr double PresentBudget = 0.03;

uint64_t MonotonicMicros() {
  timespec T;
  clock_gettime(CLOCK_MONOTONIC, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}

uint64_t ThreadCpuMicros() {
  timespec T;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}

// Whether an OpenGL renderer is one emulated on the CPU (Mesa's llvmpipe and the like).
bool OpenGlDrawsOnTheCpu(SDL_Renderer* Renderer) {
  SDL_RendererInfo Info;
  if (SDL_GetRendererInfo(Renderer, &Info) != 0 || std::strncmp(Info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetStringFunction = const unsigned char* (*)(unsigned);
  auto GetString = reinterpret_cast<GetStringFunction>(SDL_GL_GetProcAddress("glGetString"));
  if (!GetString || !SDL_GL_GetCurrentContext()) return false;
  constexpr unsigned GlRenderer = 0x1F01;
  const char* Name = reinterpret_cast<const char*>(GetString(GlRenderer));
  if (!Name) return false;
  for (const char* Soft : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (std::strstr(Name, Soft)) return true;
  }
  return false;
}

uint64_t TimeOfDayMicros() {
  timespec T;
  clock_gettime(CLOCK_REALTIME, &T);
  tm Local;
  localtime_r(&T.tv_sec, &Local);
  uint64_t Seconds =
      (static_cast<uint64_t>(Local.tm_hour) * 60 + static_cast<uint64_t>(Local.tm_min)) * 60 +
      static_cast<uint64_t>(Local.tm_sec);
  return Seconds * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}

void SleepUntilMonotonic(uint64_t Micros) {
  timespec T;
  T.tv_sec = static_cast<time_t>(Micros / 1000000);
  T.tv_nsec = static_cast<long>(Micros % 1000000) * 1000;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &T, nullptr) == EINTR) {
  }
}

// F12's picture: stavrek-NNN.png in the current directory, with the first free number.
void SavePicture() {
  for (int N = 1; N <= 999; ++N) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "stavrek-%03d.png", N);
    struct stat Info;
    if (stat(Name, &Info) == 0) continue;
    std::string Error;
    if (!WriteScreenPng(Name, Error)) {
      std::fprintf(stderr, "stavrek: cannot write %s: %s\n", Name, Error.c_str());
    }
    return;
  }
  std::fprintf(stderr, "stavrek: no free name for a picture; stavrek-999.png exists\n");
}

class WindowHost final : public Host {
public:
  WindowHost() : Sound(AudioRate, Volume) {
    Start = MonotonicMicros();
    StartOfDay = TimeOfDayMicros();
    OpenWindow();
    OpenAudio();
  }

  uint64_t ElapsedMicros() override { return MonotonicMicros() - Start; }
  uint64_t StartTimeOfDayMicros() override { return StartOfDay; }

  void PollKeys() override {
    uint64_t Now = ElapsedMicros();
    if (Now < LastPoll + PollSpacing) {
      SleepUntilMonotonic(Start + LastPoll + PollSpacing);
      Now = ElapsedMicros();
    }
    LastPoll = Now;
    if (Now >= LastEvents + EventSpacing) {
      LastEvents = Now;
      HandleEvents();
    }
    if (Now >= NextFrameAt) Refresh(Now);
  }

  void WaitForKey() override {
    WaitUntil([] { return KeyCodesQueued() > 0; });
  }

  void Sleep(uint32_t Ms) override {
    uint64_t Now = ElapsedMicros();
    uint64_t End = Now + static_cast<uint64_t>(Ms) * 1000;
    // Show what was drawn before a pause long enough to be seen; a short beep's pause
    // is left alone so that its length stays exact.
    if (Ms >= 20) {
      HandleEvents();
      if (Now >= NextFrameAt) Refresh(Now);
    }
    SleepUntilMonotonic(Start + End);
  }

  void SpeakerChanged(uint16_t Hz) override {
    if (Audio) Sound.Change(ElapsedMicros(), Hz);
  }

  void Ending(uint8_t, bool AfterReport) override {
    if (AfterReport && !Quitting) {
      // The report stays on the screen until the player has read it.
      ShowingReport = true;
      WaitUntil([this] { return ReportRead; });
    }
    if (Audio) {
      // Let the last tone finish rather than cut it off.
      uint64_t Limit = ElapsedMicros() + 300000;
      while (!Sound.Done() && ElapsedMicros() < Limit) SDL_Delay(5);
      SDL_CloseAudioDevice(Audio);
      Audio = 0;
    }
    // No more events from here on: SDL would otherwise queue some while the window goes
    // and try to wake a wait for events through a window that is already gone.
    SDL_SetEventFilter([](void*, SDL_Event*) { return 0; }, nullptr);
    // The input method goes before the window it serves.
    SDL_StopTextInput();
    if (Sharp) SDL_DestroyTexture(Sharp);
    if (Stream) SDL_DestroyTexture(Stream);
    if (Renderer) SDL_DestroyRenderer(Renderer);
    if (Window) SDL_DestroyWindow(Window);
    SDL_Quit();
  }

private:
  uint64_t Start = 0;
  uint64_t StartOfDay = 0;
  SDL_Window* Window = nullptr;
  ScreenRenderer Picture;
  KeyboardTranslator Keys;
  std::vector<KeyAction> Typed;
  SpeakerSound Sound;
  SDL_AudioDeviceID Audio = 0;

  // Drawing with a renderer: the picture in a streaming texture, enlarged by whole
  // pixels into Sharp, unless the renderer is SDL's own software one.
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Stream = nullptr;
  SDL_Texture* Sharp = nullptr;
  int SharpWidth = 0, SharpHeight = 0;
  bool SoftwareRenderer = false;

  // Drawing on the window's surface: for each pixel of the 4:3 area, the picture's pixel
  // it shows, and for each picture column and row the first window pixel showing it.
  bool OnSurface = false;
  SDL_Surface* Surface = nullptr;
  PixelRect Area;
  int MappedWidth = 0; // the picture width the maps were made for
  std::vector<int> SourceX, SourceY, FirstX, FirstY;

  uint64_t LastPoll = 0;
  uint64_t LastEvents = 0;
  uint64_t FrameSpacing = 1000000 / 60;
  double PresentCost = 0;   // CPU microseconds a picture takes, smoothed
  uint64_t NextFrameAt = 0; // no picture before this
  uint64_t LastFrameAt = 0; // when the last picture was presented
  uint64_t RecheckAt = 0;   // when a waiting screen must be looked at again (its blink)
  bool Checked = false;     // the picture matches the screen as the program left it
  bool Redraw = true;       // the window lost its contents and needs all of them again
  bool Quitting = false;    // the window was closed, or a break asked for
  bool ShowingReport = false;
  bool ReportRead = false;

  void OpenWindow() {
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) Fail();
    // Without a display SDL falls back to drawing nowhere, and the game would run unseen
    // and beyond reach of the keyboard; only a driver asked for by name may do that.
    const char* Driver = SDL_GetCurrentVideoDriver();
    const char* AskedDriver = SDL_getenv("SDL_VIDEODRIVER");
    bool Unseen =
        Driver && (SDL_strcmp(Driver, "offscreen") == 0 || SDL_strcmp(Driver, "dummy") == 0);
    if (Unseen && !(AskedDriver && *AskedDriver)) {
      std::fprintf(stderr, "stavrek: no display to open a window on; run it on a desktop, or "
                           "headless with STAVREK_SCRIPT=FILE\n");
      std::exit(1);
    }
    int Scale = 1;
    SDL_Rect Desktop;
    if (SDL_GetDisplayUsableBounds(0, &Desktop) == 0) Scale = WindowScale(Desktop.w, Desktop.h);
    Window = SDL_CreateWindow(
        "Stavrek", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640 * Scale, 480 * Scale,
        SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!Window) Fail();
    Renderer =
        SDL_CreateRenderer(Window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // A renderer named in SDL_RENDER_DRIVER is used as it is.
    const char* Asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (Renderer && !(Asked && *Asked) && OpenGlDrawsOnTheCpu(Renderer)) {
      // An OpenGL emulated on the CPU redraws the whole window for every picture, at
      // many times the cost of drawing the few cells that changed on a plain surface.
      SDL_DestroyRenderer(Renderer);
      Renderer = nullptr;
    }
    if (!Renderer) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      Surface = SDL_GetWindowSurface(Window);
      OnSurface = Surface && SurfaceTakesOurPixels(Surface);
      if (!OnSurface) Renderer = SDL_CreateRenderer(Window, -1, SDL_RENDERER_SOFTWARE);
      if (!OnSurface && !Renderer) {
        // A system whose windows have no surface of their own: any renderer will do,
        // an OpenGL on the CPU included.
        SDL_ResetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
        Renderer = SDL_CreateRenderer(Window, -1, 0);
      }
    }
    if (!OnSurface && (!Renderer || !CreateStream())) Fail();
    SDL_RendererInfo Info;
    SoftwareRenderer = Renderer && SDL_GetRendererInfo(Renderer, &Info) == 0 &&
                       (Info.flags & SDL_RENDERER_SOFTWARE);
    SDL_SetWindowMinimumSize(Window, 320, 240);
    // Shown only now: choosing how to draw may make SDL build the window anew, and the
    // player should see one window open, not several flash by.
    SDL_ShowWindow(Window);
    ReadFrameRate();
    SDL_StartTextInput();
  }

  [[noreturn]] static void Fail() {
    std::fprintf(stderr, "stavrek: cannot open a window: %s\n", SDL_GetError());
    std::exit(1);
  }

  // The surface holds 32-bit pixels in the renderer's order, so rows copy as they are.
  static bool SurfaceTakesOurPixels(const SDL_Surface* S) {
    return S->format->BytesPerPixel == 4 && S->format->Rmask == 0xFF0000 &&
           S->format->Gmask == 0xFF00 && S->format->Bmask == 0xFF;
  }

  bool CreateStream() {
    Stream = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               TextPictureWidth, TextPictureHeight);
    if (!Stream) return false;
    SDL_SetTextureScaleMode(Stream, SDL_ScaleModeNearest);
    Picture.Invalidate();
    return true;
  }

  void ReadFrameRate() {
    SDL_DisplayMode Mode;
    int Display = SDL_GetWindowDisplayIndex(Window);
    int Hz = 60;
    if (Display >= 0 && SDL_GetCurrentDisplayMode(Display, &Mode) == 0 && Mode.refresh_rate > 0) {
      Hz = Mode.refresh_rate;
    }
    FrameSpacing = 1000000 / static_cast<uint64_t>(Hz);
  }

  static void AudioCallback(void* User, Uint8* Bytes, int Length) {
    auto* Self = static_cast<WindowHost*>(User);
    Self->Sound.Fill(reinterpret_cast<float*>(Bytes), Length / static_cast<int>(sizeof(float)),
                     Self->ElapsedMicros());
  }

  void OpenAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "stavrek: no sound: %s\n", SDL_GetError());
      return;
    }
    SDL_AudioSpec Want{}, Have{};
    Want.freq = AudioRate;
    Want.format = AUDIO_F32SYS;
    Want.channels = 1;
    Want.samples = AudioFrames;
    Want.callback = AudioCallback;
    Want.userdata = this;
    // No changes allowed: SDL converts to whatever the device wants, and the wave is
    // made at the rate its timing counts with.
    Audio = SDL_OpenAudioDevice(nullptr, 0, &Want, &Have, 0);
    if (!Audio) {
      std::fprintf(stderr, "stavrek: no sound: %s\n", SDL_GetError());
      return;
    }
    SDL_PauseAudioDevice(Audio, 0);
  }

  // Waits on the event queue until Done, presenting the screen and its blink meanwhile.
  template <typename Condition> void WaitUntil(Condition Done) {
    Checked = false;
    for (;;) {
      HandleEvents();
      if (Done() || Quitting) return;
      uint64_t Now = ElapsedMicros();
      if (Now >= RecheckAt) Checked = false;
      if (!Checked && Now >= NextFrameAt) Refresh(Now);
      uint64_t Wake = Checked ? RecheckAt : NextFrameAt;
      int Timeout = -1;
      if (Wake != Never) {
        Now = ElapsedMicros();
        Timeout = Wake > Now ? static_cast<int>((Wake - Now + 999) / 1000) : 0;
      }
      SDL_Event Event;
      if (SDL_WaitEventTimeout(&Event, Timeout)) HandleEvent(Event);
    }
  }

  void HandleEvents() {
    SDL_Event Event;
    while (SDL_PollEvent(&Event)) HandleEvent(Event);
  }

  void Act(const KeyAction& A, bool Repeat) {
    switch (A.Effect) {
    case KeyEffect::None: return;
    case KeyEffect::Fullscreen:
      if (!Repeat) {
        bool Full = SDL_GetWindowFlags(Window) & SDL_WINDOW_FULLSCREEN;
        SDL_SetWindowFullscreen(Window, Full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
      }
      return;
    case KeyEffect::Picture:
      if (!Repeat) SavePicture();
      return;
    default:
      if (ShowingReport) {
        ReportRead = true;
        return;
      }
      // A break ends a wait for a key, so that the program can end at once.
      if (A.Effect == KeyEffect::Break) Quitting = true;
      DeliverKey(A);
      // What a key changes is shown at the next refresh of the display, however costly
      // pictures have been: the budget holds back only screens that change by themselves.
      NextFrameAt = std::min(NextFrameAt, LastFrameAt + FrameSpacing);
    }
  }

  void HandleEvent(const SDL_Event& E) {
    switch (E.type) {
    case SDL_QUIT:
      // Closing the window ends the program as Ctrl+Break does.
      Quitting = true;
      RequestBreak();
      break;
    case SDL_KEYDOWN:
      Act(Keys.KeyDown(E.key.keysym.scancode, E.key.keysym.sym, E.key.keysym.mod),
          E.key.repeat != 0);
      break;
    case SDL_TEXTINPUT:
      Typed.clear();
      Keys.Text(E.text.text, Typed);
      for (const KeyAction& A : Typed) Act(A, false);
      break;
    case SDL_WINDOWEVENT:
      switch (E.window.event) {
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        Redraw = true;
        Checked = false;
        break;
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: ReadFrameRate(); break;
      default: break;
      }
      break;
    case SDL_RENDER_DEVICE_RESET:
      // Every texture is gone: make them again and upload the whole picture.
      if (Sharp) SDL_DestroyTexture(Sharp);
      Sharp = nullptr;
      SharpWidth = SharpHeight = 0;
      if (Stream) SDL_DestroyTexture(Stream);
      if (!CreateStream()) Fail();
      [[fallthrough]];
    case SDL_RENDER_TARGETS_RESET:
      Redraw = true;
      Checked = false;
      break;
    default: break;
    }
  }

  // Brings the window in line with the screen, presenting only when something changed.
  void Refresh(uint64_t Now) {
    PixelRect Changed = Picture.Update(CurrentScreen(), BlinkPhaseAt(Now));
    Checked = true;
    RecheckAt = Picture.DependsOnBlink() ? NextBlinkTurn(Now) : Never;
    NextFrameAt = Now + FrameSpacing;
    if (Changed.Empty() && !Redraw) return;
    uint64_t Before = ThreadCpuMicros();
    if (OnSurface) {
      PresentOnSurface();
    } else {
      PresentWithRenderer(Changed);
    }
    Redraw = false;
    LastFrameAt = Now;
    // A change after a quiet spell is shown at once; a screen that keeps changing is
    // shown as often as the display refreshes or the budget allows, whichever is less.
    double Cost = static_cast<double>(ThreadCpuMicros() - Before);
    PresentCost = PresentCost == 0 ? Cost : 0.8 * PresentCost + 0.2 * Cost;
    NextFrameAt = Now + std::max(FrameSpacing, static_cast<uint64_t>(PresentCost / PresentBudget));
  }

  // The picture at 4:3 in the middle of the window, black around it. It is first
  // enlarged by whole pixels, then brought to its size with a linear filter, so that
  // every pixel keeps its shape and only its edges soften, by at most one pixel. SDL's
  // software renderer, where that would double the cost, takes the nearest pixel.
  void PresentWithRenderer(const PixelRect& Changed) {
    if (!Changed.Empty()) {
      SDL_Rect Part{Changed.X, Changed.Y, Changed.W, Changed.H};
      SDL_UpdateTexture(Stream, &Part,
                        Picture.Pixels() + Changed.Y * ScreenRenderer::Pitch + Changed.X,
                        ScreenRenderer::Pitch * static_cast<int>(sizeof(uint32_t)));
    }
    int OutW = 0, OutH = 0;
    SDL_GetRendererOutputSize(Renderer, &OutW, &OutH);
    PixelRect D = AspectRect(OutW, OutH);
    SDL_Rect Source{0, 0, Picture.Width(), Picture.Height()};
    SDL_Rect Dest{D.X, D.Y, D.W, D.H};
    int Wide = (D.W + Source.w - 1) / Source.w, Tall = (D.H + Source.h - 1) / Source.h;
    bool Exact = Wide * Source.w == D.W && Tall * Source.h == D.H;
    SDL_Texture* Shown = Stream;
    SDL_Rect ShownPart = Source;
    if (!Exact && !SoftwareRenderer && PrepareSharp(Source.w * Wide, Source.h * Tall)) {
      SDL_SetRenderTarget(Renderer, Sharp);
      SDL_Rect Whole{0, 0, Source.w * Wide, Source.h * Tall};
      SDL_RenderCopy(Renderer, Stream, &Source, &Whole);
      SDL_SetRenderTarget(Renderer, nullptr);
      Shown = Sharp;
      ShownPart = Whole;
    }
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_RenderCopy(Renderer, Shown, &ShownPart, &Dest);
    SDL_RenderPresent(Renderer);
  }

  bool PrepareSharp(int Width, int Height) {
    // Exactly the size needed: the filter would blend in whatever lay beyond a part.
    if (Sharp && Width == SharpWidth && Height == SharpHeight) return true;
    if (Sharp) SDL_DestroyTexture(Sharp);
    SharpWidth = Width;
    SharpHeight = Height;
    Sharp = SDL_CreateTexture(Renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              SharpWidth, SharpHeight);
    if (!Sharp) {
      SharpWidth = SharpHeight = 0;
      return false;
    }
    SDL_SetTextureScaleMode(Sharp, SDL_ScaleModeLinear);
    return true;
  }

  // The picture at 4:3 on the window's surface, each window pixel showing the nearest
  // picture pixel; only the changed parts are drawn and sent to the display.
  void PresentOnSurface() {
    SDL_Surface* S = SDL_GetWindowSurface(Window);
    if (!S || !SurfaceTakesOurPixels(S)) return;
    PixelRect NewArea = AspectRect(S->w, S->h);
    bool Whole = Redraw || S != Surface || MappedWidth != Picture.Width() || NewArea.W != Area.W ||
                 NewArea.H != Area.H;
    Surface = S;
    if (Whole) {
      Area = NewArea;
      MapPixels();
    }
    if (SDL_MUSTLOCK(S) && SDL_LockSurface(S) != 0) return;
    if (Whole) {
      SDL_FillRect(S, nullptr, 0);
      DrawOnSurface({0, 0, Picture.Width(), Picture.Height()});
    } else {
      Updated.clear();
      for (const PixelRect& Part : Picture.ChangedParts()) {
        SDL_Rect R = DrawOnSurface(Part);
        if (R.w > 0 && R.h > 0) Updated.push_back(R);
      }
    }
    if (SDL_MUSTLOCK(S)) SDL_UnlockSurface(S);
    if (Whole) {
      SDL_UpdateWindowSurface(Window);
    } else if (!Updated.empty()) {
      SDL_UpdateWindowSurfaceRects(Window, Updated.data(), static_cast<int>(Updated.size()));
    }
  }
  std::vector<SDL_Rect> Updated;

  void MapPixels() {
    MappedWidth = Picture.Width();
    auto Map = [](int From, int To, std::vector<int>& Source, std::vector<int>& First) {
      Source.assign(std::max(To, 0), 0);
      First.assign(From + 1, To);
      for (int D = To - 1; D >= 0; --D) {
        // The picture pixel under the centre of window pixel D.
        Source[D] = static_cast<int>((2 * static_cast<int64_t>(D) + 1) * From / (2 * To));
        First[Source[D]] = D;
      }
      for (int P = From - 1; P >= 0; --P) First[P] = std::min(First[P], First[P + 1]);
    };
    Map(Picture.Width(), Area.W, SourceX, FirstX);
    Map(Picture.Height(), Area.H, SourceY, FirstY);
  }

  // Draws Part of the picture onto the surface; returns the window pixels it covered.
  SDL_Rect DrawOnSurface(const PixelRect& Part) {
    int X0 = FirstX[Part.X], X1 = FirstX[Part.X + Part.W];
    int Y0 = FirstY[Part.Y], Y1 = FirstY[Part.Y + Part.H];
    const uint32_t* Pixels = Picture.Pixels();
    auto* Base = static_cast<uint8_t*>(Surface->pixels);
    for (int Y = Y0; Y < Y1; ++Y) {
      const uint32_t* From = Pixels + SourceY[Y] * ScreenRenderer::Pitch;
      auto* To = reinterpret_cast<uint32_t*>(Base + (Area.Y + Y) * Surface->pitch) + Area.X;
      for (int X = X0; X < X1; ++X) To[X] = From[SourceX[X]];
    }
    return {Area.X + X0, Area.Y + Y0, X1 - X0, Y1 - Y0};
  }
};

} // namespace

Host* MakeWindowHost() {
  return new WindowHost();
}
