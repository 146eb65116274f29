// SPDX-FileCopyrightText: The Stavrek developers
//
// SPDX-License-Identifier: GPL-2.0-or-later

#include "hosts/window/note_picture.h"

#include <algorithm>
#include <string>

#include "pc/cp437.h"
#include "pc/font8x16.h"

namespace {

constexpr uint32_t Black = 0xFF000000, LightGrey = 0xFFAAAAAA, White = 0xFFFFFFFF;
// The fewest characters a line may hold for a place to take the note.
constexpr int FewestColumns = 12;
constexpr int TextColumns = 80, TextRows = 25;
// The play screen's signature: the right end of its status line, in screen pixels.
constexpr int SignatureX = 176, SignatureY = 192, ScreenW = 320, ScreenH = 200;

// Text as code page 437, '?' for what it lacks.
std::string Cp437Of(std::string_view Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size();) {
    int C = UnicodeToCp437(NextUtf8(Text, I));
    Out += static_cast<char>(C < 32 ? '?' : C);
  }
  return Out;
}

// Text broken into lines of at most Columns, at spaces where a word fits, else within
// it; no more than Rows of them, the last ending in "..." where the text goes on.
std::vector<std::string> Lines(const std::string& Text, int Columns, int Rows) {
  std::vector<std::string> Out;
  size_t Width = static_cast<size_t>(Columns);
  size_t At = 0;
  for (;;) {
    while (At < Text.size() && Text[At] == ' ') ++At;
    if (At >= Text.size()) break;
    if (static_cast<int>(Out.size()) == Rows) {
      std::string& Last = Out.back();
      Last.resize(std::min(Last.size(), Width - 3));
      Last += "...";
      break;
    }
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

// Where the lines go: the box's left edge, the top of each line, the text's indent and
// the box's height and width where the box is to be larger than the text.
struct Place {
  int X = 0, Indent = 0, Width = 0, Height = 0;
  std::vector<int> Tops;
  int Scale = 1;
  uint32_t Ink = LightGrey, Paper = Black;
};

// The lines drawn at their places; the box they fill comes back.
PixelRect Draw(const std::vector<std::string>& Shown, const Place& P,
               std::vector<uint32_t>& Pixels) {
  int CellW = 8 * P.Scale, CellH = 16 * P.Scale;
  size_t Longest = 0;
  for (const std::string& L : Shown) Longest = std::max(Longest, L.size());
  int Top = P.Height ? P.Tops.front() - (P.Height - CellH) / 2 : P.Tops.front();
  PixelRect Box{P.X, Top, std::max(P.Width, P.Indent + static_cast<int>(Longest) * CellW),
                std::max(P.Height, P.Tops.back() + CellH - Top)};
  Pixels.assign(static_cast<size_t>(Box.W) * static_cast<size_t>(Box.H), P.Paper);
  for (size_t Row = 0; Row < Shown.size(); ++Row) {
    for (size_t Column = 0; Column < Shown[Row].size(); ++Column) {
      const uint8_t* Glyph = Font8x16[static_cast<uint8_t>(Shown[Row][Column])];
      for (int Y = 0; Y < CellH; ++Y) {
        uint8_t Bits = Glyph[Y / P.Scale];
        uint32_t* Out = Pixels.data() + static_cast<size_t>(P.Tops[Row] - Top + Y) * Box.W +
                        P.Indent + Column * static_cast<size_t>(CellW);
        for (int X = 0; X < CellW; ++X) {
          if (Bits & (0x80 >> (X / P.Scale))) Out[X] = P.Ink;
        }
      }
    }
  }
  return Box;
}

// In the larger bar, at its foot by the picture's edge, where the eye meets it; as large
// as the output's size asks, but for a bar too narrow for a line of a few words or too
// low for a line of it.
bool InTheBars(const std::string& Text, int OutW, int OutH, const PixelRect& Area,
               std::vector<std::string>& Shown, Place& P) {
  PixelRect Bar;
  int Right = OutW - (Area.X + Area.W), Below = OutH - (Area.Y + Area.H);
  if (Right >= Below) {
    Bar = {Area.X + Area.W, 0, Right, OutH};
  } else {
    Bar = {0, Area.Y + Area.H, OutW, Below};
  }
  P.Scale = std::clamp(std::min({OutH / 540, Bar.W / (8 * 24), Bar.H / 20}), 1, 4);
  int CellW = 8 * P.Scale, CellH = 16 * P.Scale, Margin = CellW / 2;
  int Columns = (Bar.W - 2 * Margin) / CellW, Rows = (Bar.H - Margin) / CellH;
  if (Columns < FewestColumns || Rows < 1) return false;
  Shown = Lines(Text, Columns, Rows);
  P.X = Bar.X + Margin;
  int Top = Bar.Y + Bar.H - Margin / 2 - CellH * static_cast<int>(Shown.size());
  for (size_t I = 0; I < Shown.size(); ++I) P.Tops.push_back(Top + CellH * static_cast<int>(I));
  return true;
}

// Whether a text cell shows nothing but its background.
bool Blank(uint8_t Character) {
  return Character == 0 || Character == ' ' || Character == 255;
}

// Over a text screen: in a run of rows that show nothing and share one background, a
// line a row, no larger than the screen's own text: the lowest run that holds every
// line, or where none does, the longest, the note cut to it.
bool OverTheText(const std::string& Text, const PixelRect& Area, const ScreenView& Screen,
                 std::vector<std::string>& Shown, Place& P) {
  auto RowTop = [&](int Row) { return Area.Y + Row * Area.H / TextRows; };
  int RowH = Area.H / TextRows;
  P.Scale = std::min(RowH / 16, 4);
  if (P.Scale < 1) return false;
  int CellW = 8 * P.Scale, CellH = 16 * P.Scale, Margin = CellW / 2;
  int Columns = (Area.W - 2 * Margin) / CellW;
  if (Columns < FewestColumns) return false;
  // Each row's background, or -1 where it shows something (the cursor's row included).
  int Background[TextRows];
  for (int Row = 0; Row < TextRows; ++Row) {
    const uint8_t* Cell = Screen.Cells + 2 * TextColumns * Row;
    int Paper = Cell[1] >> 4 & 7;
    bool Empty = Row + 1 != Screen.CursorRow;
    for (int Column = 0; Empty && Column < TextColumns; ++Column) {
      Empty = Blank(Cell[2 * Column]) && (Cell[2 * Column + 1] >> 4 & 7) == Paper;
    }
    Background[Row] = Empty ? Paper : -1;
  }
  // The runs from the foot up: the lowest that holds every line, else the longest.
  int Wanted = static_cast<int>(Lines(Text, Columns, TextRows).size());
  int BestEnd = -1, BestLength = 0;
  for (int End = TextRows; End > 0;) {
    if (Background[End - 1] < 0) {
      --End;
      continue;
    }
    int Start = End - 1;
    while (Start > 0 && Background[Start - 1] == Background[End - 1]) --Start;
    int Length = End - Start;
    if (Length > BestLength) {
      BestEnd = End;
      BestLength = Length;
    }
    if (Length >= Wanted) break;
    End = Start;
  }
  if (BestLength == 0) return false;
  Shown = Lines(Text, Columns, std::min(BestLength, Wanted));
  int First = BestEnd - static_cast<int>(Shown.size());
  size_t Longest = 0;
  for (const std::string& L : Shown) Longest = std::max(Longest, L.size());
  P.X = Area.X + (Area.W - static_cast<int>(Longest) * CellW) / 2;
  for (int Row = First; Row < BestEnd; ++Row) {
    P.Tops.push_back(RowTop(Row) + (RowTop(Row + 1) - RowTop(Row) - CellH) / 2);
  }
  int Paper = Background[BestEnd - 1];
  P.Paper = 0xFF000000 | VgaColor(static_cast<uint8_t>(Paper));
  P.Ink = Paper == 7 ? Black : Paper == 0 ? LightGrey : White;
  return true;
}

// Over the play screen: one line in place of the signature, light grey on black over
// the whole of it.
bool OverTheSignature(const std::string& Text, const PixelRect& Area,
                      std::vector<std::string>& Shown, Place& P) {
  int Left = Area.X + (SignatureX * Area.W + ScreenW - 1) / ScreenW;
  int Top = Area.Y + (SignatureY * Area.H + ScreenH - 1) / ScreenH;
  int W = Area.X + Area.W - Left, H = Area.Y + Area.H - Top;
  P.Scale = std::min(H / 16, 4);
  if (P.Scale < 1) return false;
  int CellW = 8 * P.Scale, CellH = 16 * P.Scale, Margin = CellW / 2;
  int Columns = (W - 2 * Margin) / CellW;
  if (Columns < FewestColumns) return false;
  Shown = Lines(Text, Columns, 1);
  P.X = Left;
  P.Indent = Margin;
  P.Width = W;
  P.Height = H;
  P.Tops.push_back(Top + (H - CellH) / 2);
  return true;
}

} // namespace

PixelRect DrawNote(std::string_view Text, int OutW, int OutH, const PixelRect& Area,
                   const ScreenView& Screen, std::vector<uint32_t>& Pixels) {
  Pixels.clear();
  std::string Note = Cp437Of(Text);
  std::vector<std::string> Shown;
  Place P;
  bool Placed = InTheBars(Note, OutW, OutH, Area, Shown, P);
  if (!Placed) {
    P = Place{};
    Placed = Screen.Mode == 19 ? OverTheSignature(Note, Area, Shown, P)
                               : OverTheText(Note, Area, Screen, Shown, P);
  }
  if (!Placed || Shown.empty()) return {};
  return Draw(Shown, P, Pixels);
}
