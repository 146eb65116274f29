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

// The largest whole multiple of 640x480 that fits a desktop of Width x Height with room
// for the window's frame, and at least 1.
int WindowScale(int Width, int Height);
