// The screen's picture written as a PNG file.
#include "platform/screen_png.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <unistd.h>
#include <vector>

#include "platform/render.h"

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
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  Image.width = static_cast<png_uint_32>(W);
  Image.height = static_cast<png_uint_32>(H);
  Image.format = PNG_FORMAT_RGB;
  // Written whole under a passing name, so that a reader never sees half a picture.
  std::string Temp = Path + ".tmp" + std::to_string(getpid());
  if (!png_image_write_to_file(&Image, Temp.c_str(), 0, Rgb.data(), W * 3, nullptr)) {
    Error = Image.message[0] ? Image.message : "cannot write the picture";
    std::remove(Temp.c_str());
    return false;
  }
  if (std::rename(Temp.c_str(), Path.c_str()) != 0) {
    Error = std::strerror(errno);
    std::remove(Temp.c_str());
    return false;
  }
  return true;
}
