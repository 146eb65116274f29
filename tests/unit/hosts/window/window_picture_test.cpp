// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// F12's picture in the real window host (SDL's offscreen video driver, asked for by name):
// a new file of its own under a free name, never written through a link, never replacing
// anything, and a picture that cannot be written is told in the window's title and on
// standard error, never "saved".
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/environment.h"
#include "hosts/libpng_png.h"
#include "hosts/screen_png.h"
#include "hosts/window/window_host.h"
#include "pc/host.h"
#include "pc/pc.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

class WindowPicture : public ::testing::Test {
protected:
  // Pictures go to the current folder.
  ScratchFolder Folder{ScratchFolder::Enter};
  std::string Dir = Folder.Dir() + "/";
  Host* Window = nullptr;

  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("STAVREK_REPLAY");
    unsetenv("STAVREK_RECORD");
    UsePngEncoder(EncodePngByLibpng);
    Window = MakeWindowHost(ReadEnvironment());
    StartPlatform(Window);
  }
  void TearDown() override {
    Window->Ending(0, false);
    delete Window;
  }

  // The window's title, with its note, as the player reads it.
  static std::string Title() {
    SDL_Window* Found = nullptr;
    for (Uint32 Id = 1; Id < 1000; ++Id) {
      if (SDL_Window* W = SDL_GetWindowFromID(Id)) Found = W;
    }
    return Found ? SDL_GetWindowTitle(Found) : "(no window)";
  }

  // F12, then the looks for a key at which the window takes the picture; what it said on
  // standard error. A look that real time has already paid for reads no events, and a
  // loaded machine may owe many: the looks go on until the window has read the key.
  static std::string PressF12() {
    SDL_Event E{};
    E.type = SDL_KEYDOWN;
    E.key.keysym.scancode = SDL_SCANCODE_F12;
    E.key.keysym.sym = SDLK_F12;
    testing::internal::CaptureStderr();
    SDL_PushEvent(&E);
    auto GiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (SDL_HasEvent(SDL_KEYDOWN) && std::chrono::steady_clock::now() < GiveUp) KeyWaiting();
    for (int i = 0; i < 20; ++i) KeyWaiting();
    return testing::internal::GetCapturedStderr();
  }
};

// Another user planted a link under the name the picture passes through on its way, and
// another where the first free number would be: neither is followed nor replaced.
TEST_F(WindowPicture, APictureNeverFollowsOrReplacesALink) {
  std::ofstream(Dir + "target.txt") << "kept";
  fs::create_symlink(Dir + "target.txt", Dir + "stavrek-001.png.tmp" + std::to_string(getpid()));
  fs::create_symlink(Dir + "target.txt", Dir + "stavrek-002.png.tmp" + std::to_string(getpid()));
  fs::create_symlink(Dir + "nowhere.png", Dir + "stavrek-002.png");
  std::string Said = PressF12();
  EXPECT_EQ(ReadWholeFile(Dir + "target.txt"), "kept");
  EXPECT_EQ(ReadWholeFile(Dir + "stavrek-001.png").substr(0, 4), "\x89PNG");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Dir + "stavrek-001.png")));
  EXPECT_NE(Said.find("picture saved: stavrek-001.png"), std::string::npos) << Said;
  EXPECT_EQ(Title(), "Stavrek - picture saved: stavrek-001.png");

  Said = PressF12();
  EXPECT_TRUE(fs::is_symlink(Dir + "stavrek-002.png"));
  EXPECT_FALSE(fs::exists(Dir + "nowhere.png"));
  EXPECT_EQ(ReadWholeFile(Dir + "stavrek-003.png").substr(0, 4), "\x89PNG");
  EXPECT_EQ(Title(), "Stavrek - picture saved: stavrek-003.png");
  EXPECT_EQ(ReadWholeFile(Dir + "target.txt"), "kept");
}

TEST_F(WindowPicture, APictureThatDoesNotFitIsToldNeverSaved) {
  std::string Said;
  {
    signal(SIGXFSZ, SIG_IGN);
    rlimit Saved{};
    getrlimit(RLIMIT_FSIZE, &Saved);
    rlimit Full = Saved;
    Full.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &Full);
    Said = PressF12();
    setrlimit(RLIMIT_FSIZE, &Saved);
  }
  std::string Want =
      std::string("picture not saved: stavrek-001.png: ") + std::string("file too large");
  EXPECT_NE(Said.find(Want), std::string::npos) << Said;
  EXPECT_EQ(Title(), "Stavrek - " + Want);
  EXPECT_FALSE(fs::exists(Dir + "stavrek-001.png"));
  EXPECT_TRUE(fs::is_empty(Folder.Dir()));
}

} // namespace
