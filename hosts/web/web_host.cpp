// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The browser host: the virtual PC in a web page. The screen goes to one canvas, keys come
// from the page's keydown events, the speaker plays through Web Audio and the files live
// in the browser's storage.
//
// The program keeps its blocking loops; Emscripten's ASYNCIFY lets each wait return to
// the browser and come back. It runs on the paced loop that the window shares
// (hosts/paced_host.h), on the virtual time of the window and the scripted console: a look
// for a key that finds none is a virtual millisecond, a pause its length, a wait for a key
// lasts up to the key. Its sleeps are yields to the browser, which a key ends at once.
// While the tab is hidden, time stands still. So a session in the page is
// recorded as the window records one (hosts/recorder.*, into the page's memory), and a
// recording replays in the page at its recorded pace, as the window replays one. The
// canvas is drawn only when the picture changed: at once after a key, and ten times a
// second at most for a screen that changes by itself.
//
// The files live in the page's copy of the data folder, which the page keeps in the
// browser's storage for all the site's tabs. The file services tell the host what matters
// to the other tabs (pc/host.h): the folder lock of a ranked write or the start-up becomes
// the lock the tabs share, with the folder read again as stored, and a file opened for
// reading is first brought up to date.
//
// What the screen says goes to the page as words too, for a screen reader: a text screen
// as its rows; of the play screen, which is a picture, that it changed, and the page asks
// the game what it shows.
#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/paced_host.h"
#include "hosts/render.h"
#include "pc/cp437.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "pc/scancodes.h"

namespace {

// A program too busy to catch up with real time still gives the browser its turn this
// often (microseconds), so that keys and the page's buttons come in.
constexpr uint64_t BusyYieldSpacing = 100000;
// A screen that changes by itself is drawn at most this often, a twinkling one (the Hall
// of Fame, the help page) as often as the clock or a blinking cursor, for the look comes
// first: ten frames a second of a twinkle cost the browser 1.5 to 2.5% of a core without
// a graphics card (bench/web_cpu.py). A change a key made is drawn at once.
constexpr uint64_t FrameSpacing = 100000;
// A program caught up with real time sleeps this long between its looks for a key: a
// wake of the page costs the browser half a millisecond, so the page wakes as often as
// it draws, and the looks the sleep paid for show in the frame drawn after them. A key
// ends the sleep at once.
constexpr uint64_t WakeSpacing = FrameSpacing;
// A frame due this soon is drawn with the looks that paid for it, not at a wake of its
// own.
constexpr uint64_t FrameSlack = 10000;
// A tone change this soon after a pause ends is taken to fall on the pause's end, so that
// a browser's late timers do not stretch the beeps.
constexpr uint64_t PauseSlack = 10000;

uint8_t NavigationScan(std::string_view Key) {
  struct Name {
    const char* Key;
    uint8_t Scan;
  };
  static constexpr Name Names[] = {
      {"ArrowUp", ScanUp},       {"ArrowDown", ScanDown}, {"ArrowLeft", ScanLeft},
      {"ArrowRight", ScanRight}, {"Home", ScanHome},      {"End", ScanEnd},
      {"PageUp", ScanPgUp},      {"PageDown", ScanPgDn},  {"Insert", ScanIns},
      {"Delete", ScanDel},
  };
  for (const Name& N : Names) {
    if (Key == N.Key) return N.Scan;
  }
  return 0;
}

// A text screen's rows as Unicode, each without its trailing blanks, blank rows left out,
// one a line. Then, on a line of its own, the text that stands out: its characters on
// another background than most of the screen's, as the menu's bar marks the item chosen.
std::string TextScreenWords(const uint8_t* Cells) {
  int Backgrounds[8] = {};
  for (int I = 0; I < TextColumns * TextRows; ++I) ++Backgrounds[(Cells[2 * I + 1] >> 4) & 7];
  int Usual = static_cast<int>(std::max_element(Backgrounds, Backgrounds + 8) - Backgrounds);
  std::string Words, Marked;
  for (int Row = 1; Row <= TextRows; ++Row) {
    std::string Line, Standing;
    size_t Kept = 0, StandingKept = 0;
    for (int Column = 1; Column <= TextColumns; ++Column) {
      uint8_t Ch = Cells[CellOffset(Column, Row)];
      bool Blank = Ch == ' ' || Ch == 0 || Ch == 255;
      AppendUtf8(Line, Cp437ToUnicode[Ch]);
      if (!Blank) Kept = Line.size();
      if (((Cells[CellOffset(Column, Row) + 1] >> 4) & 7) != Usual) {
        if (Standing.empty() && Blank) continue;
        AppendUtf8(Standing, Cp437ToUnicode[Ch]);
        if (!Blank) StandingKept = Standing.size();
      }
    }
    Line.resize(Kept);
    Standing.resize(StandingKept);
    if (!Standing.empty()) Marked += (Marked.empty() ? "" : " ") + Standing;
    if (Line.empty()) continue;
    if (!Words.empty()) Words += '\n';
    Words += Line;
  }
  return Words + '\n' + Marked;
}

uint64_t PageMicros() {
  return static_cast<uint64_t>(emscripten_get_now() * 1000);
}

class WebHost final : public PacedHost {
public:
  WebHost() {
    // The program's time starts now. The page puts a recording to replay there before the
    // program starts.
    StartMs = emscripten_get_now();
    Start(PageMicros, WakeSpacing, BusyYieldSpacing,
          static_cast<uint64_t>(stavrek_time_of_day_ms() * 1000),
          std::fopen(StavrekReplayPath, "r"));
  }

  void SpeakerChanged(uint16_t Hz) override {
    uint64_t At = Time->Real();
    uint64_t PauseEnd = LastPauseEnd();
    if (At >= PauseEnd && At - PauseEnd < PauseSlack) At = PauseEnd;
    At = std::max(At, LastTone);
    LastTone = At;
    stavrek_tone(StartMs + static_cast<double>(At) / 1000, Hz);
  }

  void Ending(uint8_t Status, bool) override {
    Refresh(Time->Real());
    EndReplay();
    stavrek_ended(Status);
  }

  void FilesChanged() override { stavrek_keep_files(); }

  // The folder lock of a ranked write or the start-up is the lock the tabs share, with the
  // folder read again as stored.
  void FolderLock(bool Held) override {
    Locked = Held;
    if (Held) {
      stavrek_lock_folder();
    } else {
      stavrek_unlock_folder();
    }
  }
  // Under the lock the folder is as stored already.
  void OpeningFile(std::string_view Path) override {
    if (!Locked) stavrek_use_file(std::string(Path).c_str());
  }

  void Notify(std::string_view Text) override {
    Host::Notify(Text);
    stavrek_note(std::string(Text).c_str());
  }

  void ShowNow() { Refresh(Time->Real()); }

  // Mended: time stands still while the tab is hidden, as while the window is minimised,
  // so that a timed game does not run out unseen; the time in between is forgiven. (On
  // the page's own clock, a game hidden for longer than the block timer was over when
  // shown again.)
  void Shown(bool Visible) { Hidden(!Visible); }

  int Key(std::string_view Code, std::string_view Key, int Modifiers, double CameMs) {
    // Stamped with the moment it came, not the later one at which the page could read it.
    double Ago = emscripten_get_now() - CameMs;
    KeyAgo = Ago > 0 ? static_cast<uint64_t>(Ago * 1000) : 0;
    // AltGr types characters; some systems report it as Ctrl and Alt together.
    bool AltGraph = (Modifiers & ModAltGraph) || ((Modifiers & ModAlt) && (Modifiers & ModCtrl));
    bool Alt = (Modifiers & ModAlt) && !AltGraph, Ctrl = (Modifiers & ModCtrl) && !AltGraph;
    bool Shift = Modifiers & ModShift;
    if (Key == "Enter") return Alt ? KeyFullscreen : Deliver(KeyEnter, false);
    if (Key == "Escape") return Deliver(KeyEsc, false);
    if (Key == "Backspace") return Deliver(KeyBackspace, false);
    if (Key == "Tab") return Shift ? Deliver(ScanBackTab, true) : Deliver(KeyTab, false);
    if ((Key == "Pause" || Key == "Cancel") && Ctrl) return TakeBreak();
    for (int F = 1; F <= 10; ++F) {
      if (Key == "F" + std::to_string(F))
        return Deliver(static_cast<uint8_t>(ScanF1 + F - 1), true);
    }
    if (uint8_t Scan = NavigationScan(Key)) return Deliver(Scan, true);
    // ALT and CTRL with a letter go by the key's place on the keyboard, so that ALT+S and
    // ALT+L save and load on any layout.
    if (Code.size() == 4 && Code.substr(0, 3) == "Key" && Code[3] >= 'A' && Code[3] <= 'Z') {
      int Letter = Code[3] - 'A';
      if (Alt) return Deliver(LetterScan[Letter], true);
      // CTRL with a letter is the browser's (new tab, reload...), but for Ctrl+C.
      if (Ctrl) return Letter == 'C' - 'A' ? TakeBreak() : KeyNotOurs;
    }
    if (Alt || Ctrl) return KeyNotOurs;
    size_t I = 0;
    char32_t U = Key.empty() ? 0 : NextUtf8(Key, I);
    if (I != Key.size() || U < 32 || U == 127) return KeyNotOurs;
    int Ch = UnicodeToCp437(U);
    return Ch < 0 ? KeyNotOurs : Deliver(static_cast<uint8_t>(Ch), false);
  }

  // Ctrl+Break, or the Break button.
  int TakeBreak() {
    Break();
    return KeyForProgram;
  }

private:
  double StartMs = 0; // the page's clock (performance.now()) at the start
  uint64_t LastTone = 0;
  bool Locked = false; // the file services hold their folder lock
  uint64_t KeyAgo = 0; // how long before it was read the key being read came

  ScreenRenderer Picture;
  std::vector<uint32_t> Rgba;
  std::string Said; // what the page was last given to read out of a text screen
  int ShownWidth = 0;
  uint64_t NextFrameAt = 0; // no picture before this
  uint64_t RecheckAt = 0;   // when a waiting screen must be looked at again (its blink)
  bool Checked = false;     // the picture matches the screen as the program left it

  // ---- The loop's hooks ----

  // A key's change is shown at once; what changes by itself once the looks owed have run.
  void ShowAtLook(uint64_t Now) override {
    if (NextFrameAt == 0) Refresh(Now);
  }

  // A program too busy to catch up still lets the browser in now and then.
  void ReadEvents(uint64_t Now) override {
    if (Now >= NextFrameAt) Refresh(Now);
    stavrek_wait(0, 1);
  }

  // Caught up: the frame, then a yield to the browser, which a key ends at once.
  void BeforeSleep(uint64_t Now) override {
    if (Now + FrameSlack >= NextFrameAt) Refresh(Now);
  }
  void SleepForLook(uint64_t WakeAt) override {
    SleepUntilReal(std::min(WakeAt, NextFrameAt), true);
  }

  void BeforePause(uint64_t Now) override {
    if (Now >= NextFrameAt) Refresh(Now);
  }
  void SleepForPause(uint64_t End) override { SleepUntilReal(End, false); }

  void BeginWait() override { Checked = false; }
  // Nothing is drawn while the tab is hidden; showing it again wakes the wait.
  uint64_t KeepUp(uint64_t Now) override {
    if (Time->Suspended()) return Never;
    if (Now >= RecheckAt) Checked = false;
    if (!Checked && Now >= NextFrameAt) Refresh(Now);
    return Checked ? RecheckAt : NextFrameAt;
  }
  void AwaitEvents(uint64_t Moment) override { SleepUntilReal(Moment, true); }

  // What a key changes is shown at once, not a frame later.
  void KeysTaken() override { NextFrameAt = 0; }

  // ---- The page's own ----

  // Yields to the browser until the pacer's real moment Moment (Never: until woken), or a
  // key when ForKey.
  void SleepUntilReal(uint64_t Moment, bool ForKey) {
    uint64_t Now = Time->Real();
    double Ms = Moment == Never ? -1.0
                : Moment > Now  ? static_cast<double>(Moment - Now) / 1000
                                : 0;
    stavrek_wait(Ms, ForKey ? 1 : 0);
  }

  int Deliver(uint8_t Code, bool Extended) {
    PressKey(Code, Extended, false, KeyAgo);
    return KeyForProgram;
  }

  // Brings the canvas in line with the screen: the changed parts are copied into the
  // page's picture, then the canvas takes the rectangle around them in one call.
  void Refresh(uint64_t Now) {
    Picture.Update(CurrentScreen(), BlinkPhaseAt(Now));
    Checked = true;
    RecheckAt = Picture.DependsOnBlink() ? NextBlinkTurn(Now) : Never;
    int W = Picture.Width(), H = Picture.Height();
    PixelRect Around;
    if (W != ShownWidth) {
      ShownWidth = W;
      Rgba.assign(static_cast<size_t>(W) * H, 0);
      Around = {0, 0, W, H};
      Copy(Around);
    } else {
      int X0 = W, Y0 = H, X1 = 0, Y1 = 0;
      for (const PixelRect& Part : Picture.ChangedParts()) {
        if (Part.Empty()) continue;
        Copy(Part);
        X0 = std::min(X0, Part.X);
        Y0 = std::min(Y0, Part.Y);
        X1 = std::max(X1, Part.X + Part.W);
        Y1 = std::max(Y1, Part.Y + Part.H);
      }
      Around = {X0, Y0, X1 - X0, Y1 - Y0};
    }
    NextFrameAt = Now + FrameSpacing;
    if (Around.Empty()) return;
    Say();
    stavrek_show(reinterpret_cast<const uint8_t*>(Rgba.data()), Around.X, Around.Y, Around.W,
                 Around.H, W, H);
  }

  // Gives the page the screen's words when they changed: a text screen's rows; of the
  // play screen, a picture, only that it changed, for the page asks the game itself what
  // it shows (shell/page_main.cpp).
  void Say() {
    ScreenView S = CurrentScreen();
    if (S.Mode == GraphicsMode320x200) {
      Said.clear();
      stavrek_say("", true);
      return;
    }
    std::string Words = TextScreenWords(S.Cells);
    if (Words == Said) return;
    Said = Words;
    stavrek_say(Said.c_str(), false);
  }

  void Copy(const PixelRect& Part) {
    int W = Picture.Width();
    for (int Y = Part.Y; Y < Part.Y + Part.H; ++Y) {
      const uint32_t* Row = Picture.Pixels() + Y * ScreenRenderer::Pitch;
      uint32_t* Out = Rgba.data() + static_cast<size_t>(Y) * W;
      // 0xAARRGGBB to the canvas's bytes R, G, B, A.
      for (int X = Part.X; X < Part.X + Part.W; ++X) {
        uint32_t P = Row[X];
        Out[X] = (P & 0xFF00FF00u) | ((P >> 16) & 0xFF) | ((P & 0xFF) << 16);
      }
    }
  }
};

WebHost* TheWebHost;

} // namespace

bool PageEncodesNoPng(std::vector<uint8_t>&, std::string& Error) {
  Error = "the page writes no png dumps; its Picture button saves the screen";
  return false;
}

Host* MakePageHost(const Environment&) {
  TheWebHost = new WebHost();
  return TheWebHost;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int stavrek_key(const char* Code, const char* Key, int Modifiers,
                                     double CameMs) {
  return TheWebHost ? TheWebHost->Key(Code, Key, Modifiers, CameMs) : KeyNotOurs;
}

EMSCRIPTEN_KEEPALIVE char* stavrek_key_text() {
  static char Text[128];
  return Text;
}

EMSCRIPTEN_KEEPALIVE void stavrek_break() {
  if (TheWebHost) TheWebHost->TakeBreak();
}

EMSCRIPTEN_KEEPALIVE void stavrek_show_now() {
  if (TheWebHost) TheWebHost->ShowNow();
}

EMSCRIPTEN_KEEPALIVE void stavrek_visible(int Visible) {
  if (TheWebHost) TheWebHost->Shown(Visible != 0);
}

} // extern "C"
