// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// Draws the program's icon from the game's own tile pictures, at build time: the PNG
// files of the desktop's icon theme and the window's icon as a compiled-in picture.
//   draw_icon ICON_FOLDER WINDOW_ICON_SOURCE
// writes ICON_FOLDER/hicolor/NxN/apps/stavrek.png for each size the desktop asks for
// and WINDOW_ICON_SOURCE, the C++ source of the picture declared in hosts/window/window_icon.h.
// The web build runs it under node for the page's icons.
//
// The picture is a corner of a board with a diagonal run of three equal tiles, the
// game's clearing move: 3x3 cells of 20x20 pixels on a transparent margin of 2 pixels,
// 64x64 in all. Larger sizes repeat its pixels, smaller
// ones average them over each new pixel's area, so that no stroke is dropped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifndef __EMSCRIPTEN__
#include <png.h>
#endif

#include "display/tiles.h"
#include "hosts/render.h"
#include "hosts/window/window_icon.h"

namespace {

constexpr int Cell = 20;
constexpr int Margin = 2;
constexpr int Size = 3 * Cell + 2 * Margin;
static_assert(Size == WindowIconSize);

// Tile images by cell, row by row: 1 is the empty cell, 2 to 6 the tiles "a" to "e".
constexpr int Layout[3][3] = {
    {6, 1, 4},
    {3, 6, 4},
    {1, 2, 6},
};

struct Rgba {
  double R = 0, G = 0, B = 0, A = 0; // colour premultiplied by alpha, 0..1
};

std::vector<Rgba> DrawMaster() {
  std::vector<Rgba> Picture(Size * Size);
  for (int CellRow = 0; CellRow < 3; ++CellRow) {
    for (int CellColumn = 0; CellColumn < 3; ++CellColumn) {
      const uint8_t* Image = TileImages[Layout[CellRow][CellColumn] - 1];
      for (int Y = 0; Y < Cell; ++Y) {
        for (int X = 0; X < Cell; ++X) {
          uint32_t C = VgaColor(Image[Y * Cell + X]);
          Rgba& P = Picture[(Margin + CellRow * Cell + Y) * Size + Margin + CellColumn * Cell + X];
          P = {((C >> 16) & 255) / 255.0, ((C >> 8) & 255) / 255.0, (C & 255) / 255.0, 1.0};
        }
      }
    }
  }
  return Picture;
}

// How much of source pixel I (of In) falls within target pixel O (of Out).
double Overlap(int I, int O, int In, int Out) {
  double Scale = static_cast<double>(In) / Out;
  double Low = std::max<double>(I, O * Scale), High = std::min<double>(I + 1, (O + 1) * Scale);
  return High > Low ? High - Low : 0;
}

std::vector<Rgba> Resize(const std::vector<Rgba>& Master, int Out) {
  std::vector<Rgba> Picture(Out * Out);
  if (Out % Size == 0) {
    int K = Out / Size;
    for (int Y = 0; Y < Out; ++Y) {
      for (int X = 0; X < Out; ++X) Picture[Y * Out + X] = Master[(Y / K) * Size + X / K];
    }
    return Picture;
  }
  double Area = static_cast<double>(Size) / Out * Size / Out;
  for (int Y = 0; Y < Out; ++Y) {
    for (int X = 0; X < Out; ++X) {
      Rgba Sum;
      for (int SY = Y * Size / Out; SY < Size && SY < (Y + 1) * Size / Out + 1; ++SY) {
        double WY = Overlap(SY, Y, Size, Out);
        for (int SX = X * Size / Out; SX < Size && SX < (X + 1) * Size / Out + 1; ++SX) {
          double W = WY * Overlap(SX, X, Size, Out);
          const Rgba& P = Master[SY * Size + SX];
          Sum.R += W * P.R, Sum.G += W * P.G, Sum.B += W * P.B, Sum.A += W * P.A;
        }
      }
      Picture[Y * Out + X] = {Sum.R / Area, Sum.G / Area, Sum.B / Area, Sum.A / Area};
    }
  }
  return Picture;
}

uint8_t Byte(double V) {
  return static_cast<uint8_t>(std::lround(std::clamp(V, 0.0, 1.0) * 255));
}

// Straight (not premultiplied) 8-bit RGBA, as PNG files and SDL's surfaces hold it.
std::vector<uint8_t> Straight(const std::vector<Rgba>& Picture) {
  std::vector<uint8_t> Bytes;
  for (const Rgba& P : Picture) {
    double A = P.A > 0 ? P.A : 1;
    for (double V : {P.R / A, P.G / A, P.B / A, P.A}) Bytes.push_back(Byte(V));
  }
  return Bytes;
}

#ifdef __EMSCRIPTEN__
// The web build has no libpng: the tool runs under node, whose zlib encodes the picture
// (hosts/web/node_library.js).
extern "C" int stavrek_encode_png(const uint8_t* Pixels, int Width, int Height, int Channels);
extern "C" void stavrek_take_png(uint8_t* Into);

bool WritePng(const std::filesystem::path& Path, int Side, const std::vector<uint8_t>& Bytes) {
  std::vector<uint8_t> Png(static_cast<size_t>(stavrek_encode_png(Bytes.data(), Side, Side, 4)));
  stavrek_take_png(Png.data());
  std::FILE* Out = std::fopen(Path.c_str(), "wb");
  bool Written = Out && std::fwrite(Png.data(), 1, Png.size(), Out) == Png.size();
  if (Out && std::fclose(Out) != 0) Written = false;
  if (!Written) std::perror(Path.c_str());
  return Written;
}
#else
bool WritePng(const std::filesystem::path& Path, int Side, const std::vector<uint8_t>& Bytes) {
  png_image Image;
  std::memset(&Image, 0, sizeof Image);
  Image.version = PNG_IMAGE_VERSION;
  Image.width = static_cast<png_uint_32>(Side);
  Image.height = static_cast<png_uint_32>(Side);
  Image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&Image, Path.c_str(), 0, Bytes.data(), Side * 4, nullptr)) {
    std::fprintf(stderr, "draw_icon: %s: %s\n", Path.c_str(), Image.message);
    return false;
  }
  return true;
}
#endif

bool WriteSource(const char* Path, const std::vector<uint8_t>& Bytes) {
  std::FILE* Out = std::fopen(Path, "w");
  if (!Out) {
    std::perror(Path);
    return false;
  }
  std::fprintf(Out, "// Drawn by tools/draw_icon.cpp from the tile pictures; not to be edited.\n"
                    "#include \"hosts/window/window_icon.h\"\n\n"
                    "const uint32_t WindowIcon[WindowIconSize * WindowIconSize] = {");
  for (size_t i = 0; i < Bytes.size(); i += 4) {
    uint32_t Argb = static_cast<uint32_t>(Bytes[i + 3]) << 24 | Bytes[i] << 16 | Bytes[i + 1] << 8 |
                    Bytes[i + 2];
    std::fprintf(Out, "%s0x%08X,", i % 32 == 0 ? "\n   " : " ", Argb);
  }
  std::fprintf(Out, "\n};\n");
  return std::fclose(Out) == 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: draw_icon ICON_FOLDER WINDOW_ICON_SOURCE\n");
    return 2;
  }
  BuildTileImages();
  std::vector<Rgba> Master = DrawMaster();
  for (int Side : {16, 32, 48, 64, 128, 256}) {
    std::string Name = std::to_string(Side) + "x" + std::to_string(Side);
    std::filesystem::path Folder = std::filesystem::path(argv[1]) / "hicolor" / Name / "apps";
    std::error_code Error;
    std::filesystem::create_directories(Folder, Error);
    if (Error || !WritePng(Folder / "stavrek.png", Side, Straight(Resize(Master, Side)))) {
      if (Error)
        std::fprintf(stderr, "draw_icon: %s: %s\n", Folder.c_str(), Error.message().c_str());
      return 1;
    }
  }
  return WriteSource(argv[2], Straight(Master)) ? 0 : 1;
}
