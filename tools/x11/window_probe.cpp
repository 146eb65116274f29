// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Measures the game's window from the outside, as the X server sees it, for
// bench/window_cpu.sh, and closes it for tests/window/recording_test.sh:
//
//   window_probe latency WINDOW TRIALS
//     In the play loop: RIGHT and LEFT in turn through XTest, each timed from the key
//     event to the first change of the window's picture (milliseconds: median, 99th
//     percentile, largest; a key whose change does not show within a second counts as
//     1000).
//   window_probe start TRIALS GAME
//     Starts GAME (in the current folder) TRIALS times; for each, the time to the first
//     drawn menu (its red bar), the resident memory then, and the time from a SIGTERM
//     sent at once to the end, with its status.
//   window_probe close WINDOW
//     Asks the window to close, as a window manager's close button does.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point T) {
  return std::chrono::duration<double, std::milli>(Clock::now() - T).count();
}

struct Area {
  int X, Y, W, H;
};

// The picture's 4:3 part of a window of W x H.
Area PictureOf(int W, int H) {
  Area A{};
  if (W * 3 >= H * 4) {
    A.H = H;
    A.W = H * 4 / 3;
  } else {
    A.W = W;
    A.H = W * 3 / 4;
  }
  A.X = (W - A.W) / 2;
  A.Y = (H - A.H) / 2;
  return A;
}

// A cheap fingerprint of part of the window, or 0 when it cannot be read.
uint64_t Fingerprint(Display* D, Window W, const Area& A) {
  XImage* I = XGetImage(D, W, A.X, A.Y, static_cast<unsigned>(A.W), static_cast<unsigned>(A.H),
                        AllPlanes, ZPixmap);
  if (!I) return 0;
  uint64_t Hash = 1469598103934665603ull;
  size_t Bytes = static_cast<size_t>(I->bytes_per_line) * static_cast<size_t>(A.H);
  for (size_t K = 0; K < Bytes; K += 8) {
    uint64_t V;
    std::memcpy(&V, I->data + K, std::min<size_t>(8, Bytes - K));
    Hash = (Hash ^ V) * 1099511628211ull;
  }
  XDestroyImage(I);
  return Hash | 1;
}

double Percentile(std::vector<double> V, double P) {
  if (V.empty()) return 0;
  std::sort(V.begin(), V.end());
  size_t K = static_cast<size_t>(P * static_cast<double>(V.size() - 1) + 0.5);
  return V[std::min(K, V.size() - 1)];
}

int Latency(Display* D, Window W, int Trials) {
  XWindowAttributes At;
  if (!XGetWindowAttributes(D, W, &At)) return 1;
  Area P = PictureOf(At.width, At.height);
  // The top-left of the board, where the block moves to and fro.
  Area Watch{P.X, P.Y, P.W * 3 / 10, P.H * 3 / 10};
  KeyCode Right = XKeysymToKeycode(D, XK_Right), Left = XKeysymToKeycode(D, XK_Left);
  std::mt19937 Random(7);
  std::vector<double> Times;
  for (int T = 0; T < Trials; ++T) {
    // Between keys, a pause that falls anywhere in the display's frame.
    std::this_thread::sleep_for(std::chrono::microseconds(60000 + Random() % 50000));
    uint64_t Before = Fingerprint(D, W, Watch);
    KeyCode Key = T % 2 ? Left : Right;
    auto Sent = Clock::now();
    XTestFakeKeyEvent(D, Key, True, 0);
    XTestFakeKeyEvent(D, Key, False, 0);
    XFlush(D);
    double Took = -1;
    while (MsSince(Sent) < 1000) {
      uint64_t Now = Fingerprint(D, W, Watch);
      if (Now != Before) {
        Took = MsSince(Sent);
        break;
      }
    }
    // No change within a second counts as a second: the key was lost or shown late.
    Times.push_back(Took < 0 ? 1000 : Took);
  }
  std::printf("%.1f %.1f %.1f\n", Percentile(Times, 0.5), Percentile(Times, 0.99),
              *std::max_element(Times.begin(), Times.end()));
  return 0;
}

// The game's window: a child of the root named Stavrek.
Window FindWindow(Display* D) {
  Window Root = DefaultRootWindow(D), Parent, *Children = nullptr;
  unsigned Count = 0;
  Window Found = 0;
  if (!XQueryTree(D, Root, &Root, &Parent, &Children, &Count)) return 0;
  for (unsigned K = 0; K < Count && !Found; ++K) {
    char* Name = nullptr;
    XWindowAttributes At;
    if (XFetchName(D, Children[K], &Name) && Name) {
      if (std::strncmp(Name, "Stavrek", 7) == 0 && XGetWindowAttributes(D, Children[K], &At) &&
          At.map_state == IsViewable) {
        Found = Children[K];
      }
      XFree(Name);
    }
  }
  if (Children) XFree(Children);
  return Found;
}

// Whether the menu's red bar (row 5, colour 170,0,0) is drawn.
bool MenuShown(Display* D, Window W) {
  XWindowAttributes At;
  if (!XGetWindowAttributes(D, W, &At)) return false;
  Area P = PictureOf(At.width, At.height);
  int X = P.X + 22 * P.W / 720, Y = P.Y + (4 * 16 + 8) * P.H / 400;
  XImage* I = XGetImage(D, W, X, Y, 1, 1, AllPlanes, ZPixmap);
  if (!I) return false;
  unsigned long Pixel = XGetPixel(I, 0, 0);
  XDestroyImage(I);
  return (Pixel & 0xFFFFFF) == 0xAA0000;
}

long ResidentKiB(pid_t Pid) {
  std::ifstream Proc("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Proc, Line)) {
    if (Line.rfind("VmRSS:", 0) == 0) return std::atol(Line.c_str() + 6);
  }
  return 0;
}

int Starts(Display* D, int Trials, const char* Game) {
  std::vector<double> Menu, End;
  std::vector<double> Memory;
  int Late = 0, BadStatus = 0;
  for (int T = 0; T < Trials; ++T) {
    auto Started = Clock::now();
    pid_t Pid = fork();
    if (Pid == 0) {
      int Null = open("/dev/null", 1);
      dup2(Null, 1);
      dup2(Null, 2);
      execl(Game, Game, static_cast<char*>(nullptr));
      _exit(127);
    }
    double Shown = -1;
    while (MsSince(Started) < 10000) {
      Window W = FindWindow(D);
      if (W && MenuShown(D, W)) {
        Shown = MsSince(Started);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (Shown < 0) {
      std::fprintf(stderr, "no menu within 10 s\n");
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
      return 1;
    }
    Menu.push_back(Shown);
    Memory.push_back(static_cast<double>(ResidentKiB(Pid)) / 1024);
    auto Signalled = Clock::now();
    kill(Pid, SIGTERM);
    int Code = 0;
    double Ended = -1;
    while (MsSince(Signalled) < 5000) {
      if (waitpid(Pid, &Code, WNOHANG) == Pid) {
        Ended = MsSince(Signalled);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (Ended < 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Code, 0);
      Ended = 5000;
    }
    if (Ended > 100) ++Late;
    if (!WIFEXITED(Code) || WEXITSTATUS(Code) != 255) ++BadStatus;
    End.push_back(Ended);
  }
  std::printf(
      "%.1f %.1f %d %.1f %.1f %.1f %d %d\n", Percentile(Menu, 0.5),
      *std::max_element(Menu.begin(), Menu.end()),
      static_cast<int>(std::count_if(Menu.begin(), Menu.end(), [](double M) { return M > 40; })),
      Percentile(Memory, 0.5), Percentile(End, 0.5), *std::max_element(End.begin(), End.end()),
      Late, BadStatus);
  return 0;
}

// The close button's message: WM_DELETE_WINDOW, sent to the window itself.
int Close(Display* D, Window W) {
  XEvent E{};
  E.xclient.type = ClientMessage;
  E.xclient.window = W;
  E.xclient.message_type = XInternAtom(D, "WM_PROTOCOLS", False);
  E.xclient.format = 32;
  E.xclient.data.l[0] = static_cast<long>(XInternAtom(D, "WM_DELETE_WINDOW", False));
  E.xclient.data.l[1] = CurrentTime;
  XSendEvent(D, W, False, NoEventMask, &E);
  XSync(D, False);
  return 0;
}

} // namespace

// A window may go between finding it and reading it; that is no error here.
int IgnoreXErrors(Display*, XErrorEvent*) {
  return 0;
}

int main(int Count, char** Args) {
  XSetErrorHandler(IgnoreXErrors);
  Display* D = XOpenDisplay(nullptr);
  if (!D) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::string Mode = Count > 1 ? Args[1] : "";
  if (Mode == "latency" && Count == 4) {
    return Latency(D, static_cast<Window>(std::strtoul(Args[2], nullptr, 0)), std::atoi(Args[3]));
  }
  if (Mode == "start" && Count == 4) return Starts(D, std::atoi(Args[2]), Args[3]);
  if (Mode == "close" && Count == 3) {
    return Close(D, static_cast<Window>(std::strtoul(Args[2], nullptr, 0)));
  }
  std::fprintf(stderr,
               "usage: window_probe latency WINDOW TRIALS | start TRIALS GAME | close WINDOW\n");
  return 2;
}
