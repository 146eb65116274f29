// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

// The one picture of the virtual PC's screen, as a VGA monitor shows it: the window
// presents it and the scripted console's png command saves it.
#pragma once

#include <cstdint>
#include <vector>

// Text mode: 80x25 cells of 9x16 pixels. Graphics mode: 320x200, each pixel doubled.
inline constexpr int TextPictureWidth = 720;
inline constexpr int TextPictureHeight = 400;
inline constexpr int GraphicsPictureWidth = 640;
inline constexpr int GraphicsPictureHeight = 400;

// The VGA's default 256-colour palette as 0xRRGGBB; its first 16 entries are also the
// colours of the text mode's attributes.
uint32_t VgaColor(uint8_t Index);

// The virtual screen at one moment, as the renderer reads it.
struct ScreenView {
  uint8_t Mode;
  const uint8_t* Cells;  // 80x25 character and attribute pairs
  const uint8_t* Pixels; // 320x200 palette indices
  int CursorColumn;      // from 1
  int CursorRow;         // from 1
};
ScreenView CurrentScreen();

// Whether blinking characters and the cursor are in their visible half. The VGA counts
// both from its 70 Hz frame: the cursor turns every 8 frames, blinking characters every 16.
struct BlinkPhase {
  bool Characters = true;
  bool Cursor = true;
};
BlinkPhase BlinkPhaseAt(uint64_t Micros);
// The first moment after Micros at which either phase turns.
uint64_t NextBlinkTurn(uint64_t Micros);

struct PixelRect {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Empty() const { return W <= 0 || H <= 0; }
};

// Keeps the picture of the last update and redraws only the cells (text) or pixel rows
// (graphics) that differ, so that an unchanged screen costs a comparison and no drawing.
class ScreenRenderer {
public:
  static constexpr int Pitch = TextPictureWidth; // pixels from one row to the next

  ScreenRenderer();
  // Brings the picture in line with Screen and returns the part that changed, empty
  // when nothing did.
  PixelRect Update(const ScreenView& Screen, BlinkPhase Phase);
  // The changed parts themselves, for a window that can update parts of itself: runs
  // of cells in a row of text, runs of rows in graphics.
  const std::vector<PixelRect>& ChangedParts() const { return Parts; }
  // The next update draws everything, as after losing the picture.
  void Invalidate();

  int Width() const { return Graphics ? GraphicsPictureWidth : TextPictureWidth; }
  int Height() const { return TextPictureHeight; }
  // 0xFFRRGGBB pixels, Pitch apart.
  const uint32_t* Pixels() const { return Picture.data(); }
  // Whether the last picture would look different in the other blink phase.
  bool DependsOnBlink() const { return BlinkMatters; }

private:
  std::vector<uint32_t> Picture;
  std::vector<uint32_t> ShownCells; // what each text cell shows, see CellLook
  std::vector<uint8_t> ShownPixels; // the graphics screen last drawn
  std::vector<PixelRect> Parts;     // what the last update changed
  bool Graphics = false;
  bool Valid = false;
  bool BlinkMatters = false;

  PixelRect UpdateText(const ScreenView& Screen, BlinkPhase Phase);
  PixelRect UpdateGraphics(const ScreenView& Screen);
};

// The 4:3 rectangle, centred, in which a picture fills an output of Width x Height
// pixels, as a CRT stretched both modes to its 4:3 face; the rest is the letterbox.
PixelRect AspectRect(int Width, int Height);

// The window's size on a desktop whose usable part is Width x Height: the largest 4:3
// size that fits nine tenths of it (room for a title bar, a panel and some desktop
// around), and never below 720x540, where the text picture keeps all its pixels,
// unless the desktop itself is that small.
struct WindowSize {
  int W = 0, H = 0;
};
WindowSize DefaultWindowSize(int Width, int Height);

// The picture brought to the size it is shown at, the same way on every drawing path:
// enlarged by the largest whole number that fits, so that every pixel stays square and
// every stroke keeps one width, then the rest of the way by a linear filter, which only
// softens edges; or, where the output is smaller than the picture, each output pixel the
// average of the area it covers. Nothing is ever dropped, a column of a letter included.
// The screen as a still picture, for a file: 8-bit RGB row by row, Width by Height;
// blinking characters and the cursor show in their visible half.
std::vector<uint8_t> StillPictureRgb(int& Width, int& Height);

class PictureScaler {
public:
  // An output of OutW x OutH pixels for a picture of PicW x PicH.
  void Configure(int PicW, int PicH, int OutW, int OutH);
  bool ConfiguredFor(int PicW, int PicH, int OutW, int OutH) const {
    return X.Picture == PicW && Y.Picture == PicH && X.Output == OutW && Y.Output == OutH;
  }
  int OutputWidth() const { return X.Output; }
  int OutputHeight() const { return Y.Output; }
  // The output pixels that Part of the picture shows in.
  PixelRect OutputOf(const PixelRect& Part) const;
  // Draws the output pixels Out from Picture (PicturePitch pixels a row) into Dest, which
  // points at output pixel (Out.X, Out.Y) and whose rows are DestPitch pixels apart.
  void Draw(const uint32_t* Picture, int PicturePitch, const PixelRect& Out, uint32_t* Dest,
            int DestPitch) const;

private:
  // One axis: for each output pixel, the first picture pixel it reads and the weights
  // (out of 256) of Taps picture pixels from there; for each picture pixel, the output
  // pixels that read it.
  struct Axis {
    int Picture = 0, Output = 0, Taps = 1;
    std::vector<int> Start;
    std::vector<uint16_t> Weights;
    std::vector<int> FirstOut, EndOut;
    void Configure(int PictureSize, int OutputSize);
  };
  Axis X, Y;
  mutable std::vector<uint32_t> Across; // picture rows, scaled across only
};
