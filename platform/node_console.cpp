// What the scripted console needs under node besides itself: there is no window to fall
// back on, and the png dump is encoded by node (web/node_library.js) rather than libpng.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/hosts.h"
#include "platform/render.h"
#include "platform/screen_png.h"

extern "C" int stavrek_write_png(const char* Path, const uint8_t* Rgb, int Width, int Height);

Host* MakeWindowHost() {
  std::fprintf(stderr,
               "stavrek: under node only the scripted console runs: set STAVREK_SCRIPT=FILE\n");
  std::exit(1);
}

bool WriteScreenPng(const std::string& Path, std::string& Error) {
  ScreenRenderer Renderer;
  // A still picture shows blinking characters and the cursor in their visible half.
  Renderer.Update(CurrentScreen(), BlinkPhase{true, true});
  int W = Renderer.Width(), H = Renderer.Height();
  std::vector<uint8_t> Rgb(static_cast<size_t>(W) * H * 3);
  for (int Y = 0; Y < H; ++Y) {
    const uint32_t* Row = Renderer.Pixels() + Y * ScreenRenderer::Pitch;
    uint8_t* Out = Rgb.data() + static_cast<size_t>(Y) * W * 3;
    for (int X = 0; X < W; ++X) {
      Out[3 * X] = static_cast<uint8_t>(Row[X] >> 16);
      Out[3 * X + 1] = static_cast<uint8_t>(Row[X] >> 8);
      Out[3 * X + 2] = static_cast<uint8_t>(Row[X]);
    }
  }
  if (stavrek_write_png(Path.c_str(), Rgb.data(), W, H)) return true;
  Error = "cannot write the picture";
  return false;
}
