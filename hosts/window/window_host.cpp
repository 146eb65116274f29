// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window host: the virtual PC in an SDL window, on the paced loop that the page shares
// (hosts/paced_host.h). It gives the loop the window and its picture (window_presenter.*),
// sleeps on the display server's connection and the termination signals
// (signal_watch.*), plays the speaker on the sound device (window_audio.*) and routes the
// window's keys and a game controller's buttons: to the program, to the window's own
// Alt+Enter and F12, or, in a replay, to its stopping.
//
// Once the program has caught up, this host reads the window's events when the display
// server spoke, then sleeps a few milliseconds. A waiting read sleeps on the event queue.
// While the window is minimised or hidden, time stands still.
#include "hosts/window/window_host.h"

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "hosts/environment.h"
#include "hosts/paced_host.h"
#include "hosts/recorder.h"
#include "hosts/screen_png.h"
#include "hosts/script.h"
#include "hosts/window/keymap.h"
#include "hosts/window/quiet.h"
#include "hosts/window/signal_watch.h"
#include "hosts/window/window_audio.h"
#include "hosts/window/window_presenter.h"
#include "pc/filewalk.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

// Without a word from the display server, its events are still read this often.
constexpr uint64_t QuietEventSpacing = 100000; // microseconds
// How long a note stays in the window's title.
constexpr uint64_t NoteMicros = 4000000;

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

// A termination signal ends SDL's wait for events, which the signal itself would not
// (SDL waits again after one), through a quit event.
void WakeEventQueue() {
  SDL_Event Quit{};
  Quit.type = SDL_QUIT;
  SDL_PushEvent(&Quit);
}

class WindowHost final : public PacedHost {
public:
  explicit WindowHost(const Environment& Env) {
    const char* ReplayPath = Env.Replay.c_str();
    FILE* ReplayFile = ReplayPath && *ReplayPath ? OpenScript(ReplayPath) : nullptr;
    QuietLibraries(Env.RuntimeDir);
    // Before SDL starts, so that every thread it starts has the signals blocked too.
    WatchTerminationSignals(WakeEventQueue);
    Screen = std::make_unique<WindowPresenter>(Env);
    SDL_StartTextInput();
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
    Sound = std::make_unique<WindowAudio>();
    // The program's time starts now, with the window there to show it.
    Start(MonotonicMicros, Pacer::DefaultWakeSpacing, Pacer::DefaultWakeSpacing, TimeOfDayMicros(),
          ReplayFile);
  }

  void SpeakerChanged(uint16_t Hz) override { Sound->Change(Hz); }

  void Notify(std::string_view Text) override {
    Host::Notify(Text);
    if (!Screen) return;
    std::string Title = "Stavrek - " + std::string(Text);
    SDL_SetWindowTitle(Screen->Window(), Title.c_str());
    Screen->ShowNote(Text);
    NoteUntil = Time ? Time->Real() + NoteMicros : NoteMicros;
  }

  void Ending(uint8_t, bool AfterReport) override {
    Place Here(this, Where::Ending);
    if (AfterReport && !Stopping()) {
      // The report stays on the screen until the player has read it.
      ShowingReport = true;
      Notify("press any key to close");
      NoteUntil = Never;
      WaitUntil([this] { return ReportRead; });
    }
    // A break, a signal or the close button ends at once, without the last tone.
    if (Sound) Sound->Finish(Stopping());
    // No more events from here on. The window and SDL are left for the end of the process
    // to take down: destroying the window while SDL may still send it a wake-up from its
    // second connection to the display server ends the process with an X error (status 1)
    // instead of the program's own, and tidying up takes tens of ms.
    SDL_SetEventFilter([](void*, SDL_Event*) { return 0; }, nullptr);
    EndReplay();
  }

  // Only a host that is replaced in the same process (in tests) is taken down.
  ~WindowHost() override {
    Sound.reset();
    // The input method goes before the window it serves.
    SDL_StopTextInput();
    for (SDL_GameController* C : Controllers) SDL_GameControllerClose(C);
    Screen.reset();
    SDL_Quit();
    StopWatchingTerminationSignals();
  }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

private:
  std::unique_ptr<WindowPresenter> Screen;
  std::unique_ptr<WindowAudio> Sound;
  bool PicturePending = false; // F12 during a pause: the picture at the next look
  KeyboardTranslator Keys;
  GamepadKeys Pad;
  std::vector<SDL_GameController*> Controllers;
  std::vector<KeyAction> Typed;

  bool Spoke = false; // the display server had something during the last sleep
  uint64_t LastEvents = 0;
  uint64_t NoteUntil = Never;
  bool ShowingReport = false;
  bool ReportRead = false;

  // ---- The loop's hooks ----

  void ShowAtLook(uint64_t Now) override { Screen->RefreshIfDue(Now); }

  void ReadEvents(uint64_t Now) override { Wake(Now); }

  // The window's events need a look only when the display server spoke, or may have spoken
  // unseen (its messages can arrive while a picture is presented), or a controller is
  // there; else now and then, for one being plugged in.
  void BeforeSleep(uint64_t Now) override {
    if (Spoke || Screen->PresentedSince() || !Controllers.empty() || Screen->DisplayFd() < 0 ||
        Now >= LastEvents + QuietEventSpacing) {
      Wake(Now);
    } else {
      Due(Now);
    }
    Spoke = false;
  }

  void SleepForLook(uint64_t WakeAt) override {
    Spoke = SleepUntilReal(WakeAt, Screen->DisplayFd());
  }

  void BeforePause(uint64_t Now) override {
    Screen->RefreshIfDue(Now);
    HandleEvents();
  }

  void SleepForPause(uint64_t End) override { SleepUntilReal(End); }

  void BeginWait() override { Screen->Recheck(); }

  uint64_t KeepUp(uint64_t Now) override {
    Due(Now);
    return std::min({Screen->KeepUp(Now), Pad.NextRepeatAt(), NoteUntil, Sound->NextCheckAt(Now)});
  }

  // One look at the display server per wake: the queue is drained only when the wait
  // brought an event.
  void AwaitEvents(uint64_t Moment) override {
    uint64_t Now = Time->Real();
    int Timeout = -1;
    if (Moment != Never) {
      uint64_t Ms = Moment > Now ? (Moment - Now + 999) / 1000 : 0;
      Timeout = static_cast<int>(std::min<uint64_t>(Ms, 1000000));
    }
    SDL_Event Event;
    if (SDL_WaitEventTimeout(&Event, Timeout)) {
      HandleEvent(Event);
      HandleEvents();
    }
  }

  void KeysTaken() override { Screen->KeyTaken(); }

  void AtLook() override {
    if (PicturePending && At != Where::Running) {
      PicturePending = false;
      TakePicture();
    }
  }

  // Ctrl+C at the terminal is a break; a logout, a shutdown or a hung-up terminal asks the
  // window to close.
  Request Requested() override {
    switch (TerminationSignalled()) {
    case 0: return Request::None;
    case SIGINT: return Request::Break;
    default: return Request::Close;
    }
  }

  // ---- The window's own ----

  // Sleeps until the pacer's real moment Moment, a signal, or the display server speaking.
  bool SleepUntilReal(uint64_t Moment, int Input = -1) {
    if (Moment == Never) return false;
    uint64_t Now = Time->Real();
    return SleepUntilMonotonic(MonotonicMicros() + (Moment > Now ? Moment - Now : 0), Input);
  }

  // F12: a picture of the screen. During a pause it waits for the next look, where the
  // recording can say when it was taken; in a wait for a key, the time up to it passes.
  void TakePicture() {
    if (At == Where::Running) {
      PicturePending = true;
      return;
    }
    if (At == Where::WaitingForKey && !Replay) Time->CatchUp();
    SavePicture();
  }

  // Once every few milliseconds while the program runs: the window's events, and what
  // falls due with time.
  void Wake(uint64_t Now) {
    LastEvents = Now;
    Screen->PresentedSince();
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
      SDL_SetWindowTitle(Screen->Window(), "Stavrek");
      Screen->ShowNote("");
    }
    Sound->CloseWhenQuiet(Now);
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
      if (::Found W = Walk(Name, Follow::Not); W && W.Exists) continue;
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
      if (!Repeat) Screen->ToggleFullscreen();
      return;
    case KeyEffect::Picture:
      if (!Repeat) TakePicture();
      return;
    default:
      if (ShowingReport) {
        ReportRead = true;
        return;
      }
      // A break ends a wait for a key, so that the program can end at once.
      if (A.Effect == KeyEffect::Break) {
        Break();
      } else {
        PressKey(A.Code, A.Effect == KeyEffect::Extended, Repeat);
      }
    }
  }

  void HandleEvent(const SDL_Event& E) {
    uint64_t Now = Time->Real();
    switch (E.type) {
    case SDL_QUIT:
      // Closing the window ends the program as Ctrl+Break does (a signal's own quit event
      // aside, which the signal's request stands for).
      if (!TerminationSignalled()) Close("the window was closed");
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
      // Mended: time stands still while the window is minimised or hidden, so that a
      // timed game does not run out, unseen, while the player is away from it; the time
      // in between is forgiven once it is back.
      switch (E.window.event) {
      case SDL_WINDOWEVENT_MINIMIZED:
      case SDL_WINDOWEVENT_HIDDEN: Hidden(true); break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_EXPOSED: Hidden(false); break;
      default: break;
      }
      Screen->HandleEvent(E, Now);
      break;
    default: Screen->HandleEvent(E, Now); break;
    }
  }
};

} // namespace

Host* MakeWindowHost(const Environment& Env) {
  Host* Window = new WindowHost(Env);
  Window->ToneLogPath = Env.Tones;
  return Window;
}
