// The screen's picture, as a VGA monitor shows it.
#include "platform/render.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/font8x16.h"
#include "platform/pc.h"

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

// What a cell shows, packed so that equal looks compare equal: character, the colour
// of its glyph (the background's while a blinking character is hidden), background,
// and the colour of the cursor when the cursor shows in it. A cursor in the colour of
// its background shows nothing and is left out, so that it never causes a redraw.
uint32_t CellLook(uint8_t Ch, uint8_t Attr, bool Cursor, BlinkPhase Phase) {
  uint32_t Back = (Attr >> 4) & 7;
  uint32_t Fore = Attr & 15;
  uint32_t Glyph = (Attr & 0x80) && !Phase.Characters ? Back : Fore;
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
    if (Valid && std::memcmp(Source, Shown, ScreenWidth) == 0) continue;
    std::memcpy(Shown, Source, ScreenWidth);
    uint32_t* Out = Picture.data() + 2 * Y * Pitch;
    for (int X = 0; X < ScreenWidth; ++X) Out[2 * X] = Out[2 * X + 1] = Palette[Source[X]];
    std::memcpy(Out + Pitch, Out, GraphicsPictureWidth * sizeof(uint32_t));
    if (!Parts.empty() && Parts.back().Y + Parts.back().H == 2 * Y) {
      Parts.back().H += 2;
    } else {
      Parts.push_back({0, 2 * Y, GraphicsPictureWidth, 2});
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

int WindowScale(int Width, int Height) {
  // Room for a title bar, a panel and some desktop around the window.
  int Scale = std::min(Width * 9 / 10 / 640, Height * 9 / 10 / 480);
  return std::max(Scale, 1);
}
