// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The window's picture of the virtual screen: an update with nothing, a few cells
// (a twinkling screen's frame) or everything changed, against the baseline of one
// plain copy of a whole picture. Run: build/stavrek_bench --benchmark_filter=Picture
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "hosts/render.h"
#include "pc/pc.h"

namespace {

struct Screen {
  uint8_t Cells[4000];
  uint8_t Pixels[64000];
  uint8_t Mode;
  explicit Screen(uint8_t M) : Mode(M) {
    for (int I = 0; I < 2000; ++I) {
      Cells[2 * I] = static_cast<uint8_t>('A' + I % 26);
      Cells[2 * I + 1] = static_cast<uint8_t>(1 + I % 15);
    }
    for (int I = 0; I < 64000; ++I) Pixels[I] = static_cast<uint8_t>(I % 251);
  }
  ScreenView View() const { return {Mode, Cells, Pixels, 80, 25}; }
};

// The baseline: one plain copy of a 720x400 picture.
void PicturePlainCopy(benchmark::State& State) {
  std::vector<uint32_t> From(720 * 400, 1), To(720 * 400);
  for (auto _ : State) {
    std::memcpy(To.data(), From.data(), From.size() * sizeof(uint32_t));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(PicturePlainCopy);

// A text screen with Changed cells given new colours before each update.
void PictureText(benchmark::State& State) {
  int Changed = static_cast<int>(State.range(0));
  Screen S(TextMode80x25);
  ScreenRenderer R;
  R.Update(S.View(), {});
  uint32_t Random = 1;
  for (auto _ : State) {
    for (int I = 0; I < Changed; ++I) {
      Random = Random * 1103515245 + 12345;
      S.Cells[2 * ((Random >> 8) % 2000) + 1] ^= 0x0F;
    }
    benchmark::DoNotOptimize(R.Update(S.View(), {}));
  }
}
BENCHMARK(PictureText)->Arg(0)->Arg(16)->Arg(2000);

// A graphics screen with Rows rows changed before each update: 8 is the status line.
void PictureGraphics(benchmark::State& State) {
  int Rows = static_cast<int>(State.range(0));
  Screen S(GraphicsMode320x200);
  ScreenRenderer R;
  R.Update(S.View(), {});
  for (auto _ : State) {
    for (int Y = 0; Y < Rows; ++Y) S.Pixels[(199 - Y) * 320] ^= 1;
    benchmark::DoNotOptimize(R.Update(S.View(), {}));
  }
}
BENCHMARK(PictureGraphics)->Arg(0)->Arg(8)->Arg(200);

} // namespace

namespace {

// The picture scaled to the window, as every drawing path does: the whole of it (after
// a mode change or a resize), and the parts a twinkling frame of 16 cells changed, at
// the default window on a 1920x1080 desktop (1296x972), twice the picture (1440x1080,
// whole pixels only), and shrunk (576x432).
void PictureScaled(benchmark::State& State) {
  int OutW = static_cast<int>(State.range(0)), OutH = OutW * 3 / 4;
  bool Whole = State.range(1) != 0;
  Screen S(TextMode80x25);
  ScreenRenderer R;
  R.Update(S.View(), {});
  PictureScaler Scaler;
  Scaler.Configure(720, 400, OutW, OutH);
  std::vector<uint32_t> Out(static_cast<size_t>(OutW) * OutH);
  uint32_t Random = 1;
  for (auto _ : State) {
    if (Whole) {
      Scaler.Draw(R.Pixels(), ScreenRenderer::Pitch, {0, 0, OutW, OutH}, Out.data(), OutW);
      continue;
    }
    for (int I = 0; I < 16; ++I) {
      Random = Random * 1103515245 + 12345;
      S.Cells[2 * ((Random >> 8) % 2000) + 1] ^= 0x0F;
    }
    R.Update(S.View(), {});
    for (const PixelRect& Part : R.ChangedParts()) {
      PixelRect O = Scaler.OutputOf(Part);
      Scaler.Draw(R.Pixels(), ScreenRenderer::Pitch, O, Out.data() + O.Y * OutW + O.X, OutW);
    }
  }
}
BENCHMARK(PictureScaled)->Args({1296, 1})->Args({1440, 1})->Args({576, 1})->Args({1296, 0});

} // namespace
