// Text output and the line editor (not built yet).
#include "screens/textui.h"

#include "platform/pc.h"

void SetColors(uint8_t Background, uint8_t Foreground) {
  SetTextBackground(Background);
  SetTextColor(Foreground);
}

void WriteAt(uint8_t Column, uint8_t Row, std::string_view Text) {
  MoveCursor(Column, Row);
  WriteText(Text);
}

void EditLine(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, std::string,
              std::string& Result, std::string Preset, uint8_t, char) {
  Result = Preset;
}
