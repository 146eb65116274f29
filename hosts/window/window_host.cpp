// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window host: shows the virtual PC's screen in an SDL window, feeds its keyboard
// (and a game controller's buttons as keys), plays its speaker and tells the time.
//
// The program runs on virtual time, as on the scripted console: a millisecond for each
// look for a key that finds none, a pause's length, and a wait for a key up to the moment
// the key comes. Whatever the program observes then depends only on its keys and the
// virtual moments at which it read them, so that a session can be recorded and played
// back exactly (STAVREK_RECORD, STAVREK_REPLAY). The program polls without pause, so this
// host paces it: virtual time never runs ahead of real time, and falls behind only while
// the program is busy. Once it has caught up, the host reads the window's events (a key
// comes in at that look), then sleeps a few milliseconds, and after waking runs at once
// the looks that the sleep paid for. A waiting read sleeps on the event queue. A picture
// is presented only when the screen changed, at most as often as the display refreshes,
// and a key's effect at the first look after the program has read it.
//
// The picture is scaled on the CPU in the same way for every way of showing it (see
// PictureScaler), and only the changed parts are scaled and sent. Without a graphics
// card it goes straight onto the window's shared-memory surface; with one, into a
// texture of the window's size that the card only has to show.
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "hosts/environment.h"
#include "hosts/hosts.h"
#include "hosts/recorder.h"
#include "hosts/render.h"
#include "hosts/screen_png.h"
#include "hosts/script.h"
#include "hosts/window/display_connection.h"
#include "hosts/window/keymap.h"
#include "hosts/window/quiet.h"
#include "hosts/window/speaker_audio.h"
#include "hosts/window/window_icon.h"
#include "pc/host.h"
#include "pc/pc.h"

namespace {

constexpr uint64_t Never = ~0ull;
constexpr int AudioRate = 48000;
// Small buffers keep the lead from a change to the device short; the device is open only
// while the speaker sounds, so their extra wake-ups cost nothing in silence.
constexpr int AudioFrames = 256;
// A square wave is loud for its amplitude; this keeps the speaker in the background.
constexpr float Volume = 0.12f;
// A program that keeps looking for keys sleeps this long once it has caught up with real
// time, and then runs the looks that the sleep paid for; it wakes at once when the
// display server has something to say.
constexpr uint64_t WakeSpacing = 16000; // microseconds
constexpr uint64_t LookSpacing = 1000;  // virtual microseconds a look for a key stands for
// Without a word from the display server, its events are still read this often.
constexpr uint64_t QuietEventSpacing = 100000; // microseconds
// A program that fell behind (a slow picture, a busy machine) catches up on this much
// and is forgiven the rest, so that it never races to make up lost time; a wait for a
// key brings its virtual time back to real time.
constexpr uint64_t MostBehind = WakeSpacing + 8000; // microseconds
// The share of a core that presenting a screen that never stops changing may take,
// counted over every thread of the process (an OpenGL on the CPU draws in several).
constexpr double PresentBudget = 0.008;
// How long a note stays in the window's title.
constexpr uint64_t NoteMicros = 4000000;
// The sound device is closed after this much silence, so that its thread stops waking;
// the next tone opens it again.
constexpr uint64_t QuietBeforeClosing = 1500000; // microseconds

uint64_t ClockMicros(clockid_t Clock) {
  timespec T;
  clock_gettime(Clock, &T);
  return static_cast<uint64_t>(T.tv_sec) * 1000000 + static_cast<uint64_t>(T.tv_nsec) / 1000;
}
uint64_t MonotonicMicros() {
  return ClockMicros(CLOCK_MONOTONIC);
}
// Every thread's, since an OpenGL on the CPU draws in threads of its own.
uint64_t ProcessCpuMicros() {
  return ClockMicros(CLOCK_PROCESS_CPUTIME_ID);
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

// SIGINT and SIGTERM end the program as Ctrl+Break does. They are blocked in every
// thread and taken by a thread of their own, which wakes the main thread wherever it
// waits: in a sleep of this host, through a pipe, or in SDL's wait for events, which a
// signal would not end (SDL waits again after one), through a quit event.
std::atomic<bool> Signalled{false};
int WakePipe[2] = {-1, -1};

sigset_t TerminationSignals() {
  sigset_t Set;
  sigemptyset(&Set);
  sigaddset(&Set, SIGINT);
  sigaddset(&Set, SIGTERM);
  return Set;
}

// Never destroyed while it runs: the process ends with it still waiting.
std::thread* Watcher = nullptr;
std::atomic<bool> StopWatching{false};

// Before SDL starts, so that every thread it starts has the signals blocked too.
void WatchTerminationSignals() {
  if (Watcher) return;
  if (WakePipe[0] < 0 && pipe2(WakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    WakePipe[0] = WakePipe[1] = -1;
  }
  Signalled = false;
  StopWatching = false;
  sigset_t Set = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &Set, nullptr);
  Watcher = new std::thread([Set] {
    int Got = 0;
    if (sigwait(&Set, &Got) != 0 || StopWatching) return;
    // The program ends at its next look for a key, as for any break of the window's, so
    // that a recording ends where its replay does.
    Signalled = true;
    if (WakePipe[1] >= 0 && write(WakePipe[1], "!", 1) < 0) {
      // Nothing more to do: the sleeps end at their time anyway.
    }
    SDL_Event Quit{};
    Quit.type = SDL_QUIT;
    SDL_PushEvent(&Quit);
  });
}

// A host replaced in the same process (in tests) gives the signals back as they were.
void StopWatchingTerminationSignals() {
  if (!Watcher) return;
  StopWatching = true;
  pthread_kill(Watcher->native_handle(), SIGTERM);
  Watcher->join();
  delete Watcher;
  Watcher = nullptr;
  sigset_t Set = TerminationSignals();
  pthread_sigmask(SIG_UNBLOCK, &Set, nullptr);
}

// Sleeps until the monotonic clock reaches Micros, a termination signal comes, or, when
// Input is a descriptor, it has something to read (the display server's connection, so
// that a key is taken the moment it comes).
// Whether Input had something.
bool SleepUntilMonotonic(uint64_t Micros, int Input = -1) {
  for (;;) {
    uint64_t Now = MonotonicMicros();
    if (Now >= Micros || Signalled) return false;
    uint64_t Left = Micros - Now;
    timespec Timeout{static_cast<time_t>(Left / 1000000), static_cast<long>(Left % 1000000) * 1000};
    pollfd Watch[2] = {{WakePipe[0], POLLIN, 0}, {Input, POLLIN, 0}};
    int Count = Input >= 0 ? 2 : 1;
    if (ppoll(Watch, static_cast<nfds_t>(Count), &Timeout, nullptr) > 0 && Count == 2 &&
        (Watch[1].revents & POLLIN)) {
      return true;
    }
  }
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

class WindowHost final : public Host {
public:
  explicit WindowHost(const Environment& Env) : Sound(AudioRate, Volume) {
    const char* ReplayPath = Env.Replay.c_str();
    FILE* ReplayFile = ReplayPath && *ReplayPath ? OpenScript(ReplayPath) : nullptr;
    // Before the sound device's thread starts, which reads it.
    SoundClock0 = MonotonicMicros();
    QuietLibraries(Env.RuntimeDir);
    WatchTerminationSignals();
    OpenWindow(Env);
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    OpenAudio();
    // The program's time starts now, with the window there to show it. The time of day
    // is taken to the hundredth of a second that a recording's clock line keeps.
    Clock0 = MonotonicMicros();
    StartOfDay = TimeOfDayMicros() / 10000 * 10000;
    if (ReplayFile) {
      Replay = std::make_unique<ScriptReader>(ReplayFile, StartOfDay);
      Notify("replaying; ESC twice stops");
    }
  }

  uint64_t ElapsedMicros() override { return Virtual; }
  uint64_t StartTimeOfDayMicros() override {
    return Replay ? Replay->StartTimeOfDay() : StartOfDay;
  }

  void PollKeys() override {
    Place Here(this, Where::Looking);
    uint64_t Now = RealMicros();
    // What the program drew since the last look, a key's effect above all, is shown
    // before anything else happens.
    if (Now >= NextFrameAt) Refresh(Now);
    if (Found()) return;
    if (Replay && Virtual >= Replay->WaitEnd()) {
      FeedReplay();
      if (Found()) return;
    }
    uint64_t Paced = Now - Forgiven;
    if (Paced > Virtual + MostBehind) {
      Forgiven += Paced - Virtual - MostBehind;
      Paced = Virtual + MostBehind;
    }
    if (Virtual + LookSpacing <= Paced) {
      // Paid for. A program too busy to catch up still has its events read now and then.
      if (Now >= CaughtUpAt + WakeSpacing && Now >= LastEvents + WakeSpacing) Wake(Now);
    } else {
      // Caught up: the window's events, then a sleep. They need a look only when the
      // display server spoke, or may have spoken unseen (its messages can arrive while a
      // picture is presented), or a controller is there; else now and then, for one
      // being plugged in.
      CaughtUpAt = Now;
      if (Spoke || PresentedSinceEvents || !Controllers.empty() || DisplayFd < 0 ||
          Now >= LastEvents + QuietEventSpacing) {
        Wake(Now);
      } else {
        Due(Now);
      }
      Spoke = false;
      if (Found()) return;
      Spoke = SleepUntilMonotonic(Clock0 + Forgiven + Virtual + WakeSpacing, DisplayFd);
    }
    if (Found()) return;
    Virtual += LookSpacing;
  }

  void WaitForKey() override {
    Place Here(this, Where::WaitingForKey);
    if (!Replay) {
      WaitUntil([] { return KeyCodesQueued() > 0; });
      CatchUp();
      Found();
      return;
    }
    // A replay waits in real time for the moment its next line is due.
    while (!Found()) {
      uint64_t Due = Replay->WaitEnd();
      if (Virtual < Due) {
        WaitUntil([this, Due] { return RealMicros() - Forgiven >= Due; }, Forgiven + Due);
        if (Quitting || Signalled) continue;
        Virtual = Due;
      }
      FeedReplay();
    }
  }

  // A pause lasts its whole length in real time too, so that a tone keeps its length;
  // virtual time, never ahead, stays so.
  void Sleep(uint32_t Ms) override {
    uint64_t Now = RealMicros();
    // Show what was drawn before a pause long enough to be seen; a short beep's pause
    // is left alone so that its length stays exact.
    if (Ms >= 20) {
      if (Now >= NextFrameAt) Refresh(Now);
      HandleEvents();
    }
    Virtual += static_cast<uint64_t>(Ms) * 1000;
    // A break asked for meanwhile is not kept waiting: the program ends at its next look.
    if (!Quitting) SleepUntilMonotonic(Clock0 + Now + static_cast<uint64_t>(Ms) * 1000);
  }

  void SpeakerChanged(uint16_t Hz) override {
    if (!AudioWanted) return;
    if (Hz != 0 && !Audio) OpenAudio();
    if (Audio) Sound.Change(SoundMicros(), Hz);
  }

  void Notify(std::string_view Text) override {
    Host::Notify(Text);
    if (!Window) return;
    std::string Title = "Stavrek - " + std::string(Text);
    SDL_SetWindowTitle(Window, Title.c_str());
    NoteUntil = RealMicros() + NoteMicros;
  }

  void Ending(uint8_t, bool AfterReport) override {
    Place Here(this, Where::Ending);
    if (AfterReport && !Quitting && !Signalled) {
      // The report stays on the screen until the player has read it.
      ShowingReport = true;
      Notify("press any key to close");
      NoteUntil = Never;
      WaitUntil([this] { return ReportRead; });
    }
    // A break, a signal or the close button ends at once, without the last tone.
    bool Hurry = Quitting || Signalled;
    if (Audio) {
      // Let the last tone finish rather than cut it off, unless the end was asked for.
      uint64_t Limit = RealMicros() + (Hurry ? 0 : 300000);
      while (!Sound.Done() && RealMicros() < Limit) SDL_Delay(5);
      SDL_CloseAudioDevice(Audio);
      Audio = 0;
    }
    // No more events from here on. The window and SDL are left for the end of the
    // process to take down: destroying the window while SDL may still send it a wake-up
    // from its second connection to the display server ends the process with an X error
    // (status 1) instead of the program's own, and tidying up takes tens of ms.
    SDL_SetEventFilter([](void*, SDL_Event*) { return 0; }, nullptr);
    if (Replay) Replay->RunAtExit(Virtual);
  }

  // Only a host that is replaced in the same process (in tests) is taken down.
  ~WindowHost() override {
    if (Audio) SDL_CloseAudioDevice(Audio);
    // The input method goes before the window it serves.
    SDL_StopTextInput();
    for (SDL_GameController* C : Controllers) SDL_GameControllerClose(C);
    if (Stream) SDL_DestroyTexture(Stream);
    if (Renderer) SDL_DestroyRenderer(Renderer);
    if (Window) SDL_DestroyWindow(Window);
    SDL_Quit();
    StopWatchingTerminationSignals();
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

private:
  // Where the program is, for what the window's keys may do there.
  enum class Where { Running, Looking, WaitingForKey, Ending };
  struct Place {
    Place(WindowHost* H, Where W) : Host(H), Was(H->At) { H->At = W; }
    ~Place() { Host->At = Was; }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    WindowHost* Host;
    Where Was;
  };

  uint64_t SoundClock0 = 0; // the monotonic clock that the speaker's wave counts from
  uint64_t Clock0 = 0;      // the monotonic clock when the program's time began
  uint64_t StartOfDay = 0;  // the time of day then, in whole hundredths of a second
  uint64_t Virtual = 0;     // the program's time, in whole virtual milliseconds
  uint64_t Forgiven = 0;    // real time lost by a busy program and not to be made up
  Where At = Where::Running;
  std::unique_ptr<ScriptReader> Replay; // the recording being played back
  int EscPresses = 0;                   // ESC pressed so many times in a row in a replay
  const char* QuitCause = nullptr;      // why the program is to end, for a recording
  bool PicturePending = false;          // F12 during a pause: the picture at the next look
  SDL_Window* Window = nullptr;
  ScreenRenderer Picture;
  PictureScaler Scaler;
  KeyboardTranslator Keys;
  GamepadKeys Pad;
  std::vector<SDL_GameController*> Controllers;
  std::vector<KeyAction> Typed;
  SpeakerSound Sound;
  SDL_AudioDeviceID Audio = 0;
  bool AudioWanted = true; // false once no sound device could be opened
  uint64_t SilentSince = Never;

  // Drawing with a renderer: the scaled picture in a streaming texture of its size.
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Stream = nullptr;
  int StreamW = 0, StreamH = 0;
  // Drawing on the window's surface.
  bool OnSurface = false;
  PixelRect Area; // the picture's 4:3 part of the output
  std::vector<SDL_Rect> Updated;

  int DisplayFd = -1;      // the display server's connection, where there is one to watch
  uint64_t CaughtUpAt = 0; // when the program last caught up with real time
  bool Spoke = false;      // the display server had something during the last sleep
  uint64_t LastEvents = 0;
  bool PresentedSinceEvents = false;
  uint64_t FrameSpacing = 1000000 / 60;
  double PresentCost = 0;   // CPU microseconds a picture takes, smoothed
  uint64_t NextFrameAt = 0; // no picture before this
  uint64_t LastFrameAt = 0; // when the last picture was presented
  uint64_t RecheckAt = 0;   // when a waiting screen must be looked at again (its blink)
  uint64_t NoteUntil = Never;
  bool Checked = false;  // the picture matches the screen as the program left it
  bool Redraw = true;    // the window lost its contents and needs all of them again
  bool Quitting = false; // the window was closed, a break asked for or a replay stopped
  bool ShowingReport = false;
  bool ReportRead = false;

  // Microseconds since the program's time began, as the monotonic clock counts them:
  // for pacing, pictures and notes.
  uint64_t RealMicros() const { return MonotonicMicros() - Clock0; }
  // The speaker's wave keeps a clock of its own, set before its thread starts.
  uint64_t SoundMicros() const { return MonotonicMicros() - SoundClock0; }

  // At a look or a wait for a key: whether a key or a break is there for the program. A
  // break the window was asked for (a key, its close button, a signal, a replay
  // stopped) is asked of the machine here, so that the program ends at a look, the
  // moment a recording and its replay share.
  bool Found() {
    if (PicturePending && At != Where::Running) {
      PicturePending = false;
      TakePicture();
    }
    if (Quitting || Signalled) {
      if (Signalled) QuitCause = "stopped by a signal";
      if (QuitCause) RecordBreakCause(QuitCause);
      RequestBreak();
      return true;
    }
    return KeyCodesQueued() > 0 || (Replay && Replay->BreakRead());
  }

  // A wait for a key brings the program's time up to real time, to the millisecond,
  // forgiving any that was lost before.
  void CatchUp() {
    uint64_t Now = RealMicros() / 1000 * 1000;
    if (Now > Virtual) Virtual = Now;
    Forgiven = 0;
  }

  // The end of a replay ends the program as the end of a script does.
  void FeedReplay() {
    if (Replay->Feed(Virtual) == ScriptReader::Fed::End) {
      Notify("the replay is over");
      EndProgram(255);
    }
  }

  // F12: a picture of the screen. During a pause it waits for the next look, where the
  // recording can say when it was taken; in a wait for a key, the time up to it passes.
  void TakePicture() {
    if (At == Where::Running) {
      PicturePending = true;
      return;
    }
    if (At == Where::WaitingForKey && !Replay) CatchUp();
    SavePicture();
  }

  // In a replay the player's keys are not the program's: only ESC twice in a row stops it.
  void ReplayKey(const KeyAction& A, bool Repeat) {
    if (Repeat) return;
    if (A.Effect != KeyEffect::Character || A.Code != 27) {
      EscPresses = 0;
      return;
    }
    if (++EscPresses < 2) {
      Notify("replaying; ESC again stops");
      return;
    }
    Quitting = true;
    QuitCause = "the replay was stopped";
  }

  // Ends the program where the window cannot go on, through its normal end.
  [[noreturn]] void Fail(const char* What) {
    std::fprintf(stderr, "stavrek: %s: %s\n", What, SDL_GetError());
    EndProgram(1);
  }

  void OpenWindow(const Environment& Env) {
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "stavrek: cannot open a window: %s\n", SDL_GetError());
      SDL_Quit();
      EndProgram(1);
    }
    // Without a display SDL falls back to drawing nowhere, and the game would run unseen
    // and beyond reach of the keyboard; only a driver asked for by name may do that.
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
    if (SDL_GetDisplayUsableBounds(0, &Desktop) == 0)
      Size = DefaultWindowSize(Desktop.w, Desktop.h);
    // The way of drawing is chosen before the window is made, so that nothing is made
    // only to be thrown away: a renderer named in SDL_RENDER_DRIVER as it is (SDL's
    // software one is our surface, drawn in parts), a graphics card's where there is
    // one, else the surface.
    const char* Asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    bool AskedRenderer = Asked && *Asked;
    bool Software = AskedRenderer && SDL_strcasecmp(Asked, "software") == 0;
    bool UseRenderer = AskedRenderer ? !Software : HaveGraphicsCard(Env.SoftwareGl);
    bool OpenGl = UseRenderer && (!AskedRenderer || SDL_strncasecmp(Asked, "opengl", 6) == 0);
    Uint32 Flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN |
                   (OpenGl ? SDL_WINDOW_OPENGL : 0);
    Window = SDL_CreateWindow("Stavrek", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Size.W,
                              Size.H, Flags);
    if (!Window) Fail("cannot open a window");
    if (!UseRenderer) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      SDL_Surface* S = SDL_GetWindowSurface(Window);
      OnSurface = S && SurfaceTakesOurPixels(S);
      // A window whose surface holds other pixels: SDL's software renderer converts.
      if (!OnSurface) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    }
    if (!OnSurface) {
      Renderer = SDL_CreateRenderer(Window, -1, 0);
      if (!Renderer) Fail("cannot draw in the window");
    }
    SDL_SetWindowMinimumSize(Window, 320, 240);
    DisplayFd = DisplayConnection(Window);
    // The icon of the desktop's menus, once the window is the one that stays.
    if (SDL_Surface* Icon = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<uint32_t*>(WindowIcon), WindowIconSize, WindowIconSize, 32,
            WindowIconSize * 4, SDL_PIXELFORMAT_ARGB8888)) {
      SDL_SetWindowIcon(Window, Icon);
      SDL_FreeSurface(Icon);
    }
    // Shown only now: choosing how to draw may make SDL build the window anew, and the
    // player should see one window open, not several flash by.
    SDL_ShowWindow(Window);
    ReadFrameRate();
    SDL_StartTextInput();
  }

  // The surface holds 32-bit pixels in the renderer's order, so rows copy as they are.
  static bool SurfaceTakesOurPixels(const SDL_Surface* S) {
    return S->format->BytesPerPixel == 4 && S->format->Rmask == 0xFF0000 &&
           S->format->Gmask == 0xFF00 && S->format->Bmask == 0xFF;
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
                     Self->SoundMicros());
  }

  void OpenAudio() {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        NoSound();
        return;
      }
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
      NoSound();
      return;
    }
    Sound.Restart();
    SilentSince = Never;
    SDL_PauseAudioDevice(Audio, 0);
  }

  void NoSound() {
    std::fprintf(stderr, "stavrek: no sound: %s\n",
                 SDL_GetNumAudioDrivers() > 0 ? "no sound device could be opened"
                                              : "this build has no sound drivers");
    AudioWanted = false;
    // Its drivers may keep a thread looking for devices being plugged in.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  // A silent device still wakes its thread for every buffer: closed after a while.
  void CloseQuietAudio(uint64_t Now) {
    if (!Audio) return;
    if (!Sound.Done()) {
      SilentSince = Never;
      return;
    }
    if (SilentSince == Never) SilentSince = Now;
    if (Now < SilentSince + QuietBeforeClosing) return;
    SDL_CloseAudioDevice(Audio);
    Audio = 0;
  }

  // Once every few milliseconds while the program runs: the window's events, and what
  // falls due with time.
  void Wake(uint64_t Now) {
    LastEvents = Now;
    PresentedSinceEvents = false;
    HandleEvents();
    Due(Now);
  }

  void Due(uint64_t Now) {
    for (KeyAction R = Pad.Repeat(Now); R.Effect != KeyEffect::None; R = Pad.Repeat(Now)) {
      Act(R, false);
    }
    // The report's note stays as long as the report.
    if (Now >= NoteUntil && !ShowingReport) {
      NoteUntil = Never;
      SDL_SetWindowTitle(Window, "Stavrek");
    }
    CloseQuietAudio(Now);
  }

  // Waits on the event queue until Done, presenting the screen and its blink meanwhile.
  // Until, when given, is the moment (as RealMicros counts) by which Done may have come
  // true.
  template <typename Condition> void WaitUntil(Condition Done, uint64_t Until = Never) {
    Checked = false;
    for (;;) {
      uint64_t Now = RealMicros();
      Due(Now);
      if (Done() || Quitting || Signalled) return;
      if (Now >= RecheckAt) Checked = false;
      if (!Checked && Now >= NextFrameAt) Refresh(Now);
      uint64_t Wake = Checked ? RecheckAt : NextFrameAt;
      Wake = std::min({Wake, Pad.NextRepeatAt(), NoteUntil, Until});
      // A sounding device is looked at again now and then, to close it once it is quiet.
      if (Audio) {
        Wake =
            std::min(Wake, SilentSince != Never ? SilentSince + QuietBeforeClosing : Now + 100000);
      }
      Now = RealMicros();
      int Timeout = -1;
      if (Wake != Never) {
        uint64_t Ms = Wake > Now ? (Wake - Now + 999) / 1000 : 0;
        Timeout = static_cast<int>(std::min<uint64_t>(Ms, 1000000));
      }
      // One look at the display server per wake: the queue is drained only when the
      // wait brought an event.
      SDL_Event Event;
      if (SDL_WaitEventTimeout(&Event, Timeout)) {
        HandleEvent(Event);
        HandleEvents();
      }
    }
  }

  void HandleEvents() {
    SDL_Event Event;
    while (SDL_PollEvent(&Event)) HandleEvent(Event);
  }

  // Mended: a picture takes a free name and never replaces anything: a name that holds
  // anything, a link that leads nowhere included, is passed over, and a name taken while
  // the picture is written sends it on to the next. It is written as a new file of our
  // own, never through a link, and a failed write says so, never "saved".
  void SavePicture() {
    for (int N = 1; N <= 999; ++N) {
      char Name[32];
      std::snprintf(Name, sizeof Name, "stavrek-%03d.png", N);
      struct stat Info;
      if (lstat(Name, &Info) == 0) continue;
      std::string Error;
      bool Taken = false;
      if (WriteScreenPng(Name, Error, NewFile::Placing::Keep, true, &Taken)) {
        RecordPicture(Name);
        Notify(std::string("picture saved: ") + Name);
        return;
      }
      if (Taken) continue;
      Notify(std::string("picture not saved: ") + Name + ": " + Error);
      return;
    }
    Notify("picture not saved: stavrek-999.png exists");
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
      if (!Repeat) TakePicture();
      return;
    default:
      if (ShowingReport) {
        ReportRead = true;
        return;
      }
      if (Replay) {
        ReplayKey(A, Repeat);
        return;
      }
      // A break ends a wait for a key, so that the program can end at once; it is
      // asked of the machine at the next look.
      if (A.Effect == KeyEffect::Break) {
        Quitting = true;
        return;
      }
      DeliverKey(A);
      // What a key changes is shown at the first look after the program has taken it,
      // however costly pictures have been: the budget holds back only screens that
      // change by themselves.
      NextFrameAt = std::min(NextFrameAt, LastFrameAt + FrameSpacing);
      Checked = false;
    }
  }

  void HandleEvent(const SDL_Event& E) {
    uint64_t Now = RealMicros();
    switch (E.type) {
    case SDL_QUIT:
      // Closing the window ends the program as Ctrl+Break does.
      Quitting = true;
      if (!Signalled && !QuitCause) QuitCause = "the window was closed";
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
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* C = SDL_GameControllerOpen(E.cdevice.which)) {
        Controllers.push_back(C);
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (size_t I = 0; I < Controllers.size(); ++I) {
        SDL_Joystick* J = SDL_GameControllerGetJoystick(Controllers[I]);
        if (SDL_JoystickInstanceID(J) == E.cdevice.which) {
          SDL_GameControllerClose(Controllers[I]);
          Controllers.erase(Controllers.begin() + static_cast<ptrdiff_t>(I));
          Pad.Release();
          break;
        }
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      Act(Pad.Button(E.cbutton.button, E.type == SDL_CONTROLLERBUTTONDOWN, Now), false);
      break;
    case SDL_CONTROLLERAXISMOTION: Act(Pad.Axis(E.caxis.axis, E.caxis.value, Now), false); break;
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
      if (Stream) SDL_DestroyTexture(Stream);
      Stream = nullptr;
      StreamW = StreamH = 0;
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
    uint64_t Before = ProcessCpuMicros();
    if (OnSurface) {
      PresentOnSurface();
    } else {
      PresentWithRenderer();
    }
    Redraw = false;
    PresentedSinceEvents = true;
    LastFrameAt = Now;
    // A change after a quiet spell is shown at once; a screen that keeps changing is
    // shown as often as the display refreshes or the budget allows, whichever is less.
    double Cost = static_cast<double>(ProcessCpuMicros() - Before);
    PresentCost = PresentCost == 0 ? Cost : 0.8 * PresentCost + 0.2 * Cost;
    NextFrameAt = Now + std::max(FrameSpacing, static_cast<uint64_t>(PresentCost / PresentBudget));
  }

  // Whether the picture must be drawn whole into an output of Width x Height.
  bool Rescale(int Width, int Height) {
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

  // The output parts that changed, in the picture area's own pixels.
  template <typename Each> void ForEachChange(bool Whole, Each Draw) {
    if (Whole) {
      Draw(PixelRect{0, 0, Area.W, Area.H});
      return;
    }
    for (const PixelRect& Part : Picture.ChangedParts()) {
      PixelRect Out = Scaler.OutputOf(Part);
      if (!Out.Empty()) Draw(Out);
    }
  }

  void PresentWithRenderer() {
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
    ForEachChange(Whole, [this](const PixelRect& Out) {
      SDL_Rect R{Out.X, Out.Y, Out.W, Out.H};
      void* Pixels = nullptr;
      int Pitch = 0;
      if (SDL_LockTexture(Stream, &R, &Pixels, &Pitch) != 0) return;
      Scaler.Draw(Picture.Pixels(), ScreenRenderer::Pitch, Out, static_cast<uint32_t*>(Pixels),
                  Pitch / static_cast<int>(sizeof(uint32_t)));
      SDL_UnlockTexture(Stream);
    });
    SDL_SetRenderDrawColor(Renderer, 0, 0, 0, 255);
    SDL_RenderClear(Renderer);
    SDL_Rect Dest{Area.X, Area.Y, Area.W, Area.H};
    SDL_RenderCopy(Renderer, Stream, nullptr, &Dest);
    SDL_RenderPresent(Renderer);
  }

  // Only the changed parts are drawn and sent to the display.
  void PresentOnSurface() {
    SDL_Surface* S = SDL_GetWindowSurface(Window);
    if (!S || !SurfaceTakesOurPixels(S)) return;
    bool Whole = Rescale(S->w, S->h);
    if (Area.Empty()) return;
    if (SDL_MUSTLOCK(S) && SDL_LockSurface(S) != 0) return;
    if (Whole) SDL_FillRect(S, nullptr, 0);
    Updated.clear();
    int Pitch = S->pitch / static_cast<int>(sizeof(uint32_t));
    auto* Base =
        static_cast<uint32_t*>(S->pixels) + static_cast<ptrdiff_t>(Area.Y) * Pitch + Area.X;
    ForEachChange(Whole, [&](const PixelRect& Out) {
      Scaler.Draw(Picture.Pixels(), ScreenRenderer::Pitch, Out,
                  Base + static_cast<ptrdiff_t>(Out.Y) * Pitch + Out.X, Pitch);
      Updated.push_back({Area.X + Out.X, Area.Y + Out.Y, Out.W, Out.H});
    });
    if (SDL_MUSTLOCK(S)) SDL_UnlockSurface(S);
    if (Whole) {
      SDL_UpdateWindowSurface(Window);
    } else if (!Updated.empty()) {
      SDL_UpdateWindowSurfaceRects(Window, Updated.data(), static_cast<int>(Updated.size()));
    }
  }
};

} // namespace

Host* MakeWindowHost(const Environment& Env) {
  Host* Window = new WindowHost(Env);
  Window->ToneLogPath = Env.Tones;
  return Window;
}
