// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window host: the virtual PC in an SDL window. It joins the pacer of the program's
// virtual time (pacer.*), the window and its picture (window_presenter.*), the speaker's
// sound device (window_audio.*) and the termination signals (signal_watch.*), and routes
// the window's keys and a game controller's buttons: to the program, to the window's own
// Alt+Enter and F12, or, in a replay, to its stopping.
//
// The pacer keeps virtual time from running ahead of real time (see pacer.h). Once the
// program has caught up, this host reads the window's events (a key comes in at that
// look), then sleeps a few milliseconds, and after waking runs at once the looks that the
// sleep paid for. A waiting read sleeps on the event queue. While the window is minimised
// or hidden, time stands still: a look waits for the window to come back, and the time in
// between is forgiven.
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "hosts/environment.h"
#include "hosts/host_list.h"
#include "hosts/pacer.h"
#include "hosts/recorder.h"
#include "hosts/replay.h"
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

constexpr uint64_t Never = ~0ull;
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

class WindowHost final : public Host {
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
    // The program's time starts now, with the window there to show it. The time of day
    // is taken to the hundredth of a second that a recording's clock line keeps.
    Time = std::make_unique<Pacer>(MonotonicMicros);
    StartOfDay = TimeOfDayMicros() / 10000 * 10000;
    if (ReplayFile) Replay = std::make_unique<class Replay>(*this, ReplayFile, StartOfDay);
  }

  uint64_t ElapsedMicros() override { return Time->Virtual(); }
  uint64_t StartTimeOfDayMicros() override {
    return Replay ? Replay->StartTimeOfDay() : StartOfDay;
  }

  void PollKeys() override {
    Place Here(this, Where::Looking);
    uint64_t Now = Time->Real();
    // What the program drew since the last look, a key's effect above all, is shown
    // before anything else happens.
    Screen->RefreshIfDue(Now);
    if (Found()) return;
    if (Time->Suspended()) {
      // Minimised: no look until the window is back, or a key or a break comes.
      WaitUntil([this] { return !Time->Suspended() || KeyCodesQueued() > 0; });
      return;
    }
    if (Replay) {
      Replay->FeedDue(*Time);
      if (Found()) return;
    }
    Pacer::Plan Look = Time->PlanLook();
    if (Look.Owed) {
      // Paid for. A program too busy to catch up still has its events read now and then.
      if (Now >= CaughtUpAt + Time->WakeSpacing() && Now >= LastEvents + Time->WakeSpacing()) {
        Wake(Now);
      }
    } else {
      // Caught up: the window's events, then a sleep. They need a look only when the
      // display server spoke, or may have spoken unseen (its messages can arrive while a
      // picture is presented), or a controller is there; else now and then, for one
      // being plugged in.
      CaughtUpAt = Now;
      if (Spoke || Screen->PresentedSince() || !Controllers.empty() || Screen->DisplayFd() < 0 ||
          Now >= LastEvents + QuietEventSpacing) {
        Wake(Now);
      } else {
        Due(Now);
      }
      Spoke = false;
      // A look that ends in a key, a break or a minimised window costs no time.
      if (Found() || Time->Suspended()) return;
      Spoke = SleepUntilReal(Time->WhenPaced(Time->Virtual() + Time->WakeSpacing()),
                             Screen->DisplayFd());
    }
    if (Found()) return;
    Time->Looked();
  }

  void WaitForKey() override {
    Place Here(this, Where::WaitingForKey);
    if (!Replay) {
      WaitUntil([] { return KeyCodesQueued() > 0; });
      Time->CatchUp();
      Found();
      return;
    }
    while (!Found()) {
      Replay->NextLine(*Time, [this](auto Done, auto Until) {
        WaitUntil(Done, Until);
        return !Quitting && !TerminationSignalled();
      });
    }
  }

  // A pause lasts its whole length in real time too, so that a tone keeps its length;
  // virtual time, never ahead, stays so.
  void Sleep(uint32_t Ms) override {
    uint64_t End = Time->Pause(Ms);
    // Show what was drawn before a pause long enough to be seen; a short beep's pause is
    // left alone so that its length stays exact.
    if (Ms >= 20) {
      Screen->RefreshIfDue(Time->Real());
      HandleEvents();
    }
    // A break asked for meanwhile is not kept waiting: the program ends at its next look.
    if (!Quitting) SleepUntilReal(End);
  }

  void SpeakerChanged(uint16_t Hz) override { Sound->Change(Hz); }

  void Notify(std::string_view Text) override {
    Host::Notify(Text);
    if (!Screen) return;
    std::string Title = "Stavrek - " + std::string(Text);
    SDL_SetWindowTitle(Screen->Window(), Title.c_str());
    NoteUntil = Time ? Time->Real() + NoteMicros : NoteMicros;
  }

  void Ending(uint8_t, bool AfterReport) override {
    Place Here(this, Where::Ending);
    if (AfterReport && !Quitting && !TerminationSignalled()) {
      // The report stays on the screen until the player has read it.
      ShowingReport = true;
      Notify("press any key to close");
      NoteUntil = Never;
      WaitUntil([this] { return ReportRead; });
    }
    // A break, a signal or the close button ends at once, without the last tone.
    if (Sound) Sound->Finish(Quitting || TerminationSignalled());
    // No more events from here on. The window and SDL are left for the end of the process
    // to take down: destroying the window while SDL may still send it a wake-up from its
    // second connection to the display server ends the process with an X error (status 1)
    // instead of the program's own, and tidying up takes tens of ms.
    SDL_SetEventFilter([](void*, SDL_Event*) { return 0; }, nullptr);
    if (Replay && Time) Replay->AtExit(*Time);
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

  std::unique_ptr<WindowPresenter> Screen;
  std::unique_ptr<WindowAudio> Sound;
  std::unique_ptr<Pacer> Time;
  uint64_t StartOfDay = 0; // the time of day at the start, in whole hundredths of a second
  Where At = Where::Running;
  std::unique_ptr<class Replay> Replay; // the recording being played back
  const char* QuitCause = nullptr;      // why the program is to end, for a recording
  bool PicturePending = false;          // F12 during a pause: the picture at the next look
  KeyboardTranslator Keys;
  GamepadKeys Pad;
  std::vector<SDL_GameController*> Controllers;
  std::vector<KeyAction> Typed;

  uint64_t CaughtUpAt = 0; // when the program last caught up with real time
  bool Spoke = false;      // the display server had something during the last sleep
  uint64_t LastEvents = 0;
  uint64_t NoteUntil = Never;
  bool Quitting = false; // the window was closed, a break asked for or a replay stopped
  bool ShowingReport = false;
  bool ReportRead = false;

  // Sleeps until the pacer's real moment Moment, a signal, or the display server speaking.
  bool SleepUntilReal(uint64_t Moment, int Input = -1) {
    if (Moment == Never) return false;
    uint64_t Now = Time->Real();
    return SleepUntilMonotonic(MonotonicMicros() + (Moment > Now ? Moment - Now : 0), Input);
  }

  // At a look or a wait for a key: whether a key or a break is there for the program. A
  // break the window was asked for (a key, its close button, a signal, a replay stopped)
  // is asked of the machine here, so that the program ends at a look, the moment a
  // recording and its replay share.
  bool Found() {
    if (PicturePending && At != Where::Running) {
      PicturePending = false;
      TakePicture();
    }
    bool Signalled = TerminationSignalled();
    if (Quitting || Signalled) {
      if (Signalled) QuitCause = "stopped by a signal";
      if (QuitCause) RecordBreakCause(QuitCause);
      RequestBreak();
      return true;
    }
    return KeyCodesQueued() > 0 || (Replay && Replay->BreakRead());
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

  // In a replay the player's keys are not the program's: only ESC twice in a row stops it.
  void ReplayKey(const KeyAction& A, bool Repeat) {
    if (Repeat || !Replay->StopsOnKey(A.Effect == KeyEffect::Character && A.Code == KeyEsc)) return;
    Quitting = true;
    QuitCause = "the replay was stopped";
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
    }
    Sound->CloseWhenQuiet(Now);
  }

  // Waits on the event queue until Done, presenting the screen and its blink meanwhile.
  // Until, when given, says by which moment (as the pacer's real time counts) Done may
  // have come true.
  template <typename Condition> void WaitUntil(Condition Done) {
    WaitUntil(Done, [] { return Never; });
  }
  template <typename Condition, typename Deadline> void WaitUntil(Condition Done, Deadline Until) {
    Screen->Recheck();
    for (;;) {
      uint64_t Now = Time->Real();
      Due(Now);
      if (Done() || Quitting || TerminationSignalled()) return;
      uint64_t Wake = Screen->KeepUp(Now);
      Wake = std::min({Wake, Pad.NextRepeatAt(), NoteUntil, Until(), Sound->NextCheckAt(Now)});
      Now = Time->Real();
      int Timeout = -1;
      if (Wake != Never) {
        uint64_t Ms = Wake > Now ? (Wake - Now + 999) / 1000 : 0;
        Timeout = static_cast<int>(std::min<uint64_t>(Ms, 1000000));
      }
      // One look at the display server per wake: the queue is drained only when the wait
      // brought an event.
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
      if (Replay) {
        ReplayKey(A, Repeat);
        return;
      }
      // A break ends a wait for a key, so that the program can end at once; it is asked of
      // the machine at the next look.
      if (A.Effect == KeyEffect::Break) {
        Quitting = true;
        return;
      }
      DeliverKey(A);
      Screen->KeyTaken();
    }
  }

  void HandleEvent(const SDL_Event& E) {
    uint64_t Now = Time->Real();
    switch (E.type) {
    case SDL_QUIT:
      // Closing the window ends the program as Ctrl+Break does.
      Quitting = true;
      if (!TerminationSignalled() && !QuitCause) QuitCause = "the window was closed";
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
      case SDL_WINDOWEVENT_HIDDEN: Time->Suspend(); break;
      case SDL_WINDOWEVENT_RESTORED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_EXPOSED: Time->Resume(); break;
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
