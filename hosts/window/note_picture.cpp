// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/window/note_picture.h"

#include <algorithm>
#include <string>

#include "pc/cp437.h"
#include "pc/font8x16.h"

namespace {

constexpr uint32_t Ink = 0xFFAAAAAA, Paper = 0xFF000000;
// The fewest characters a line may hold for a bar to take the note.
constexpr int FewestColumns = 12;

// Text as code page 437, '?' for what it lacks.
std::string Cp437Of(std::string_view Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size();) {
    int C = UnicodeToCp437(NextUtf8(Text, I));
    Out += static_cast<char>(C < 32 ? '?' : C);
  }
  return Out;
}

// Text broken into lines of at most Columns, at spaces where a word fits, else within it.
std::vector<std::string> Lines(const std::string& Text, int Columns) {
  std::vector<std::string> Out;
  size_t Width = static_cast<size_t>(Columns);
  size_t At = 0;
  while (At < Text.size()) {
    while (At < Text.size() && Text[At] == ' ') ++At;
    if (At >= Text.size()) break;
    size_t End = std::min(Text.size(), At + Width);
    if (End < Text.size()) {
      size_t Space = Text.rfind(' ', End);
      if (Space != std::string::npos && Space > At) End = Space;
    }
    Out.push_back(Text.substr(At, End - At));
    At = End;
  }
  return Out;
}

} // namespace

PixelRect DrawNote(std::string_view Text, int OutW, int OutH, const PixelRect& Area,
                   std::vector<uint32_t>& Pixels) {
  Pixels.clear();
  if (Text.empty()) return {};
  // The bars: beside the picture (a wide output) or above and below it (a tall one).
  PixelRect Bar;
  int Right = OutW - (Area.X + Area.W), Below = OutH - (Area.Y + Area.H);
  if (Right >= Below) {
    Bar = {Area.X + Area.W, 0, Right, OutH};
  } else {
    Bar = {0, Area.Y + Area.H, OutW, Below};
  }
  // As large as the output's size asks, but for a bar too narrow for a line of a few
  // words or too low for a line of it.
  int Scale = std::clamp(std::min({OutH / 540, Bar.W / (8 * 24), Bar.H / 20}), 1, 4);
  int CellW = 8 * Scale, CellH = 16 * Scale, Margin = CellW / 2;
  int Columns = (Bar.W - 2 * Margin) / CellW, Rows = (Bar.H - Margin) / CellH;
  if (Columns < FewestColumns || Rows < 1) return {};
  std::vector<std::string> Shown = Lines(Cp437Of(Text), Columns);
  if (static_cast<int>(Shown.size()) > Rows) Shown.resize(static_cast<size_t>(Rows));
  size_t Longest = 0;
  for (const std::string& L : Shown) Longest = std::max(Longest, L.size());
  // At the bar's foot, by the picture's edge, where the eye meets it.
  PixelRect Box{Bar.X + Margin, Bar.Y + Bar.H - Margin / 2 - CellH * static_cast<int>(Shown.size()),
                static_cast<int>(Longest) * CellW, CellH * static_cast<int>(Shown.size())};
  Pixels.assign(static_cast<size_t>(Box.W) * static_cast<size_t>(Box.H), Paper);
  for (size_t Row = 0; Row < Shown.size(); ++Row) {
    for (size_t Column = 0; Column < Shown[Row].size(); ++Column) {
      const uint8_t* Glyph = Font8x16[static_cast<uint8_t>(Shown[Row][Column])];
      for (int Y = 0; Y < CellH; ++Y) {
        uint8_t Bits = Glyph[Y / Scale];
        uint32_t* Out = Pixels.data() + (static_cast<size_t>(Row) * CellH + Y) * Box.W +
                        Column * static_cast<size_t>(CellW);
        for (int X = 0; X < CellW; ++X) {
          if (Bits & (0x80 >> (X / Scale))) Out[X] = Ink;
        }
      }
    }
  }
  return Box;
}
