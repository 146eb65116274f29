// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The screen's picture, as a VGA monitor shows it.
#include "hosts/render.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "pc/font8x16.h"
#include "pc/pc.h"

namespace {

// ---- The default palette -------------------------------------------------------
//
// The DAC holds 6-bit levels. After the 16 colours of the EGA come 16 greys, then nine
// wheels of 24 hues (blue, through magenta, red, yellow, green and cyan, back towards
// blue): high, medium and low intensity, each at high, moderate and low saturation.
// The last 8 entries are black.

constexpr uint8_t GreyLevels[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// The five levels a wheel's components step through, from its darkest to its brightest.
constexpr uint8_t WheelLevels[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63}, // high intensity
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28}, // medium intensity
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}, // low intensity
};

constexpr uint32_t Rgb6(int R, int G, int B) {
  auto Eight = [](int V) { return static_cast<uint32_t>((V << 2) | (V >> 4)); };
  return 0xFF000000u | Eight(R) << 16 | Eight(G) << 8 | Eight(B);
}

constexpr std::array<uint32_t, 256> BuildPalette() {
  std::array<uint32_t, 256> P{};
  for (int I = 0; I < 16; ++I) {
    int Bright = (I & 8) ? 21 : 0;
    int R = ((I & 4) ? 42 : 0) + Bright;
    int G = ((I & 2) ? 42 : 0) + Bright;
    int B = ((I & 1) ? 42 : 0) + Bright;
    if (I == 6) G = 21; // the CGA's brown, not dark yellow
    P[I] = Rgb6(R, G, B);
  }
  for (int I = 0; I < 16; ++I) P[16 + I] = Rgb6(GreyLevels[I], GreyLevels[I], GreyLevels[I]);
  for (int W = 0; W < 9; ++W) {
    for (int H = 0; H < 24; ++H) {
      // Each component climbs through the levels in 4 steps, stays on top for 9 hues, falls
      // in 4 and stays at the bottom for 9; green follows red 8 hues later and blue 8 before.
      auto Level = [&](int Offset) {
        int S = (H + Offset) % 24;
        int Step = S < 4 ? S : S < 13 ? 4 : S < 16 ? 16 - S : 0;
        return WheelLevels[W][Step];
      };
      P[32 + 24 * W + H] = Rgb6(Level(0), Level(16), Level(8));
    }
  }
  for (int I = 248; I < 256; ++I) P[I] = Rgb6(0, 0, 0);
  return P;
}

constexpr std::array<uint32_t, 256> Palette = BuildPalette();

// ---- Text cells ----------------------------------------------------------------

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;
// The VGA's default cursor in 16-line cells: an underline on lines 13 and 14.
constexpr int CursorTop = 13;
constexpr int CursorBottom = 14;

// The line-drawing codes, whose 9th pixel column repeats the 8th so that lines join.
constexpr bool ExtendsToNinth(uint8_t Ch) {
  return Ch >= 192 && Ch <= 223;
}

// The characters whose glyph lights no pixel (the space among them).
const std::array<bool, 256> BlankGlyphs = [] {
  std::array<bool, 256> Blank{};
  for (int Ch = 0; Ch < 256; ++Ch) {
    Blank[Ch] = std::all_of(std::begin(Font8x16[Ch]), std::end(Font8x16[Ch]),
                            [](auto Line) { return Line == 0; });
  }
  return Blank;
}();

// What a cell shows, packed so that equal looks compare equal: character, the colour
// of its glyph (the background's while a blinking character is hidden, or when the glyph
// lights no pixel, so that a twinkle of a blank cell is no change to draw), background,
// and the colour of the cursor when the cursor shows in it. A cursor in the colour of
// its background shows nothing and is left out, so that it never causes a redraw.
uint32_t CellLook(uint8_t Ch, uint8_t Attr, bool Cursor, BlinkPhase Phase) {
  uint32_t Back = (Attr >> 4) & 7;
  uint32_t Fore = Attr & 15;
  uint32_t Glyph = ((Attr & 0x80) && !Phase.Characters) || BlankGlyphs[Ch] ? Back : Fore;
  bool CursorShown = Cursor && Phase.Cursor && Fore != Back;
  return Ch | Glyph << 8 | Back << 12 | (CursorShown ? (16 | Fore) : 0) << 16 | 1u << 24;
}

void DrawCell(uint32_t* Picture, int Column, int Row, uint32_t Look) {
  uint8_t Ch = static_cast<uint8_t>(Look);
  uint32_t Fore = Palette[(Look >> 8) & 15];
  uint32_t Back = Palette[(Look >> 12) & 15];
  bool Cursor = (Look >> 20) & 1;
  uint32_t CursorColour = Palette[(Look >> 16) & 15];
  uint32_t* Out = Picture + Row * CellHeight * ScreenRenderer::Pitch + Column * CellWidth;
  for (int Line = 0; Line < CellHeight; ++Line, Out += ScreenRenderer::Pitch) {
    unsigned Bits = Font8x16[Ch][Line];
    uint32_t Ink = Fore;
    // The cursor lights its lines as if the glyph were solid there, in the cell's own
    // foreground even while a blinking character is hidden.
    if (Cursor && Line >= CursorTop && Line <= CursorBottom) {
      Bits = 0xFF;
      Ink = CursorColour;
    }
    for (int X = 0; X < 8; ++X) Out[X] = (Bits & (0x80u >> X)) ? Ink : Back;
    Out[8] = (ExtendsToNinth(Ch) && (Bits & 1)) ? Ink : Back;
  }
}

// Grows R to cover Part.
void Extend(PixelRect& R, const PixelRect& Part) {
  if (R.Empty()) {
    R = Part;
    return;
  }
  int Right = std::max(R.X + R.W, Part.X + Part.W), Bottom = std::max(R.Y + R.H, Part.Y + Part.H);
  R.X = std::min(R.X, Part.X);
  R.Y = std::min(R.Y, Part.Y);
  R.W = Right - R.X;
  R.H = Bottom - R.Y;
}

} // namespace

uint32_t VgaColor(uint8_t Index) {
  return Palette[Index] & 0xFFFFFF;
}

ScreenView CurrentScreen() {
  return {VideoMode, TextCells, ScreenPixels, CursorColumn, CursorRow};
}

namespace {
// 70 frames a second; the cursor turns every 8 frames and characters every 16.
constexpr uint64_t FramesPerSecond = 70;
uint64_t FrameAt(uint64_t Micros) {
  return Micros * FramesPerSecond / 1000000;
}
} // namespace

BlinkPhase BlinkPhaseAt(uint64_t Micros) {
  uint64_t Frame = FrameAt(Micros);
  return {(Frame / 16) % 2 == 0, (Frame / 8) % 2 == 0};
}

uint64_t NextBlinkTurn(uint64_t Micros) {
  uint64_t Turn = (FrameAt(Micros) / 8 + 1) * 8;
  // The first microsecond that falls in frame Turn.
  return (Turn * 1000000 + FramesPerSecond - 1) / FramesPerSecond;
}

ScreenRenderer::ScreenRenderer()
    : Picture(TextPictureWidth * TextPictureHeight, Palette[0]),
      ShownCells(TextColumns * TextRows, 0), ShownPixels(ScreenWidth * ScreenHeight, 0) {}

void ScreenRenderer::Invalidate() {
  Valid = false;
}

PixelRect ScreenRenderer::Update(const ScreenView& Screen, BlinkPhase Phase) {
  bool WantGraphics = Screen.Mode == GraphicsMode320x200;
  if (WantGraphics != Graphics) {
    Graphics = WantGraphics;
    Valid = false;
  }
  Parts.clear();
  PixelRect Changed = Graphics ? UpdateGraphics(Screen) : UpdateText(Screen, Phase);
  Valid = true;
  return Changed;
}

PixelRect ScreenRenderer::UpdateText(const ScreenView& Screen, BlinkPhase Phase) {
  PixelRect Changed;
  if (!Valid) std::fill(ShownCells.begin(), ShownCells.end(), 0u);
  BlinkMatters = false;
  int CursorCell = -1;
  if (Screen.CursorColumn >= 1 && Screen.CursorColumn <= TextColumns && Screen.CursorRow >= 1 &&
      Screen.CursorRow <= TextRows) {
    CursorCell = (Screen.CursorRow - 1) * TextColumns + Screen.CursorColumn - 1;
  }
  for (int Row = 0; Row < TextRows; ++Row) {
    int Run = -1; // the first column of the current run of changed cells
    for (int Column = 0; Column <= TextColumns; ++Column) {
      bool CellChanged = false;
      if (Column < TextColumns) {
        int Cell = Row * TextColumns + Column;
        uint8_t Ch = Screen.Cells[2 * Cell], Attr = Screen.Cells[2 * Cell + 1];
        bool Cursor = Cell == CursorCell;
        // A blink shows only where foreground and background differ; so the cursor parked
        // on a cell of attribute 0 is never seen, and such a screen need not be redrawn.
        if (((Attr & 0x80) || Cursor) && (Attr & 15) != ((Attr >> 4) & 7)) BlinkMatters = true;
        uint32_t Look = CellLook(Ch, Attr, Cursor, Phase);
        if (Look != ShownCells[Cell]) {
          ShownCells[Cell] = Look;
          DrawCell(Picture.data(), Column, Row, Look);
          CellChanged = true;
        }
      }
      if (CellChanged && Run < 0) Run = Column;
      if (!CellChanged && Run >= 0) {
        Parts.push_back(
            {Run * CellWidth, Row * CellHeight, (Column - Run) * CellWidth, CellHeight});
        Extend(Changed, Parts.back());
        Run = -1;
      }
    }
  }
  return Changed;
}

PixelRect ScreenRenderer::UpdateGraphics(const ScreenView& Screen) {
  PixelRect Changed;
  BlinkMatters = false;
  for (int Y = 0; Y < ScreenHeight; ++Y) {
    const uint8_t* Source = Screen.Pixels + Y * ScreenWidth;
    uint8_t* Shown = ShownPixels.data() + Y * ScreenWidth;
    // Only the span of the row that changed, so that a window scales, sends and draws
    // the block's few tiles that moved, not the whole width of the screen.
    int X0 = 0, X1 = ScreenWidth;
    if (Valid) {
      if (std::memcmp(Source, Shown, ScreenWidth) == 0) continue;
      while (Source[X0] == Shown[X0]) ++X0;
      while (Source[X1 - 1] == Shown[X1 - 1]) --X1;
    }
    std::memcpy(Shown + X0, Source + X0, static_cast<size_t>(X1 - X0));
    uint32_t* Out = Picture.data() + 2 * Y * Pitch;
    for (int X = X0; X < X1; ++X) Out[2 * X] = Out[2 * X + 1] = Palette[Source[X]];
    std::memcpy(Out + Pitch + 2 * X0, Out + 2 * X0,
                static_cast<size_t>(2 * (X1 - X0)) * sizeof(uint32_t));
    // Rows in a run make one part, as wide as all of theirs.
    if (!Parts.empty() && Parts.back().Y + Parts.back().H == 2 * Y) {
      PixelRect& Run = Parts.back();
      int Left = std::min(Run.X, 2 * X0), Right = std::max(Run.X + Run.W, 2 * X1);
      Run.X = Left;
      Run.W = Right - Left;
      Run.H += 2;
    } else {
      Parts.push_back({2 * X0, 2 * Y, 2 * (X1 - X0), 2});
    }
    Extend(Changed, Parts.back());
  }
  return Changed;
}

PixelRect AspectRect(int Width, int Height) {
  if (Width <= 0 || Height <= 0) return {};
  PixelRect R;
  if (static_cast<int64_t>(Width) * 3 >= static_cast<int64_t>(Height) * 4) {
    R.H = Height;
    R.W = static_cast<int>(static_cast<int64_t>(Height) * 4 / 3);
  } else {
    R.W = Width;
    R.H = static_cast<int>(static_cast<int64_t>(Width) * 3 / 4);
  }
  R.X = (Width - R.W) / 2;
  R.Y = (Height - R.H) / 2;
  return R;
}

WindowSize DefaultWindowSize(int Width, int Height) {
  PixelRect Fit = AspectRect(Width * 9 / 10, Height * 9 / 10);
  constexpr int LeastW = 720, LeastH = 540;
  if (Fit.W < LeastW && Width >= LeastW && Height >= LeastH) return {LeastW, LeastH};
  return {std::max(Fit.W, 1), std::max(Fit.H, 1)};
}

void PictureScaler::Axis::Configure(int PictureSize, int OutputSize) {
  Picture = PictureSize;
  Output = OutputSize;
  // Weights of each output pixel, from the picture pixel First on.
  std::vector<std::vector<int>> Each(static_cast<size_t>(OutputSize));
  std::vector<int> First(static_cast<size_t>(OutputSize), 0);
  if (OutputSize >= PictureSize) {
    // Enlarged N times by repeating pixels, then sampled linearly at the output pixels'
    // centres; where N is exact, every output pixel lands on one picture pixel.
    int N = OutputSize / PictureSize;
    int64_t Big = static_cast<int64_t>(N) * PictureSize;
    for (int D = 0; D < OutputSize; ++D) {
      // The centre of output pixel D in the enlarged picture, in 1/(2 x OutputSize) units,
      // less half a pixel: U = ((2D + 1) Big - Output) / (2 Output).
      int64_t Numerator = (2 * static_cast<int64_t>(D) + 1) * Big - OutputSize;
      int64_t Denominator = 2 * static_cast<int64_t>(OutputSize);
      int64_t I = Numerator < 0 ? 0 : Numerator / Denominator;
      int64_t Rest = Numerator < 0 ? 0 : Numerator % Denominator;
      if (I >= Big - 1) {
        I = Big - 1;
        Rest = 0;
      }
      int A = static_cast<int>(I / N), B = static_cast<int>((I + 1) / N);
      int WeightB = static_cast<int>((Rest * 256 + Denominator / 2) / Denominator);
      First[D] = A;
      if (B == A || WeightB == 0) {
        Each[D] = {256};
      } else {
        Each[D] = {256 - WeightB, WeightB};
      }
    }
  } else {
    // Output pixel D covers picture pixels [D P / O, (D + 1) P / O): each picture pixel
    // weighs by its share of that area, rounded so that the shares make 256.
    for (int D = 0; D < OutputSize; ++D) {
      int64_t Low = static_cast<int64_t>(D) * PictureSize, High = Low + PictureSize;
      int S0 = static_cast<int>(Low / OutputSize);
      int S1 = static_cast<int>((High - 1) / OutputSize);
      First[D] = S0;
      int64_t Covered = 0;
      int Given = 0;
      for (int S = S0; S <= S1; ++S) {
        int64_t From = std::max(Low, static_cast<int64_t>(S) * OutputSize);
        int64_t To = std::min(High, static_cast<int64_t>(S + 1) * OutputSize);
        Covered += To - From;
        int Upto = static_cast<int>((Covered * 256 + PictureSize / 2) / PictureSize);
        Each[D].push_back(Upto - Given);
        Given = Upto;
      }
    }
  }
  Taps = 1;
  for (const auto& W : Each) Taps = std::max(Taps, static_cast<int>(W.size()));
  Taps = std::min(Taps, PictureSize);
  Start.assign(static_cast<size_t>(OutputSize), 0);
  Weights.assign(static_cast<size_t>(OutputSize) * Taps, 0);
  FirstOut.assign(static_cast<size_t>(PictureSize), OutputSize);
  EndOut.assign(static_cast<size_t>(PictureSize), 0);
  for (int D = 0; D < OutputSize; ++D) {
    // Every output pixel reads Taps pixels, all inside the picture; the ones it does not
    // need weigh nothing.
    int S = std::min(First[D], PictureSize - Taps);
    Start[D] = S;
    for (size_t K = 0; K < Each[D].size(); ++K) {
      int P = First[D] + static_cast<int>(K);
      Weights[static_cast<size_t>(D) * Taps + (P - S)] = static_cast<uint16_t>(Each[D][K]);
      if (Each[D][K] == 0) continue;
      FirstOut[P] = std::min(FirstOut[P], D);
      EndOut[P] = std::max(EndOut[P], D + 1);
    }
  }
}

void PictureScaler::Configure(int PicW, int PicH, int OutW, int OutH) {
  X.Configure(PicW, std::max(OutW, 1));
  Y.Configure(PicH, std::max(OutH, 1));
}

PixelRect PictureScaler::OutputOf(const PixelRect& Part) const {
  if (Part.Empty() || X.Picture == 0) return {};
  int X0 = X.Output, X1 = 0, Y0 = Y.Output, Y1 = 0;
  for (int P = Part.X; P < Part.X + Part.W; ++P) {
    X0 = std::min(X0, X.FirstOut[P]);
    X1 = std::max(X1, X.EndOut[P]);
  }
  for (int P = Part.Y; P < Part.Y + Part.H; ++P) {
    Y0 = std::min(Y0, Y.FirstOut[P]);
    Y1 = std::max(Y1, Y.EndOut[P]);
  }
  if (X1 <= X0 || Y1 <= Y0) return {};
  return {X0, Y0, X1 - X0, Y1 - Y0};
}

namespace {

// Blends pixels by weights out of 256 that sum to 256, two channels to a multiply: red
// and blue in one word, green and alpha in another, each in 16 bits of room.
struct Blend {
  uint32_t RedBlue = 0x00800080, GreenAlpha = 0x00800080; // rounding
  void Add(uint32_t Pixel, uint32_t Weight) {
    RedBlue += (Pixel & 0x00FF00FF) * Weight;
    GreenAlpha += ((Pixel >> 8) & 0x00FF00FF) * Weight;
  }
  uint32_t Pixel() const { return ((RedBlue >> 8) & 0x00FF00FF) | (GreenAlpha & 0xFF00FF00); }
};

} // namespace

void PictureScaler::Draw(const uint32_t* Picture, int PicturePitch, const PixelRect& Out,
                         uint32_t* Dest, int DestPitch) const {
  if (Out.Empty()) return;
  // Across first, each picture row that the output rows read, then down.
  int FirstRow = Y.Start[Out.Y];
  int Rows = Y.Start[Out.Y + Out.H - 1] + Y.Taps - FirstRow;
  Across.resize(static_cast<size_t>(Rows) * Out.W);
  for (int R = 0; R < Rows; ++R) {
    const uint32_t* From = Picture + static_cast<ptrdiff_t>(FirstRow + R) * PicturePitch;
    uint32_t* To = Across.data() + static_cast<size_t>(R) * Out.W;
    for (int C = 0; C < Out.W; ++C) {
      int D = Out.X + C;
      const uint32_t* Source = From + X.Start[D];
      const uint16_t* W = &X.Weights[static_cast<size_t>(D) * X.Taps];
      if (W[0] == 256) {
        To[C] = Source[0];
        continue;
      }
      Blend B;
      for (int K = 0; K < X.Taps; ++K) B.Add(Source[K], W[K]);
      To[C] = B.Pixel();
    }
  }
  for (int Row = 0; Row < Out.H; ++Row) {
    int D = Out.Y + Row;
    uint32_t* Line = Dest + static_cast<ptrdiff_t>(Row) * DestPitch;
    const uint32_t* Top = Across.data() + static_cast<size_t>(Y.Start[D] - FirstRow) * Out.W;
    const uint16_t* W = &Y.Weights[static_cast<size_t>(D) * Y.Taps];
    if (W[0] == 256) {
      std::memcpy(Line, Top, static_cast<size_t>(Out.W) * sizeof(uint32_t));
      continue;
    }
    if (Y.Taps == 2) {
      uint32_t W0 = W[0], W1 = W[1];
      const uint32_t* Next = Top + Out.W;
      for (int C = 0; C < Out.W; ++C) {
        Blend B;
        B.Add(Top[C], W0);
        B.Add(Next[C], W1);
        Line[C] = B.Pixel();
      }
      continue;
    }
    for (int C = 0; C < Out.W; ++C) {
      Blend B;
      for (int K = 0; K < Y.Taps; ++K) B.Add(Top[static_cast<size_t>(K) * Out.W + C], W[K]);
      Line[C] = B.Pixel();
    }
  }
}

std::vector<uint8_t> StillPictureRgb(int& Width, int& Height) {
  ScreenRenderer Renderer;
  Renderer.Update(CurrentScreen(), BlinkPhase{true, true});
  Width = Renderer.Width();
  Height = Renderer.Height();
  std::vector<uint8_t> Rgb(static_cast<size_t>(Width) * Height * 3);
  for (int Y = 0; Y < Height; ++Y) {
    const uint32_t* Row = Renderer.Pixels() + Y * ScreenRenderer::Pitch;
    uint8_t* Out = Rgb.data() + static_cast<size_t>(Y) * Width * 3;
    for (int X = 0; X < Width; ++X) {
      Out[3 * X] = static_cast<uint8_t>(Row[X] >> 16);
      Out[3 * X + 1] = static_cast<uint8_t>(Row[X] >> 8);
      Out[3 * X + 2] = static_cast<uint8_t>(Row[X]);
    }
  }
  return Rgb;
}
