// The run's options and the shared key reader.
#include "shell/settings.h"

#include "platform/pc.h"

uint8_t Level;
bool SoundOn;
bool TimerOn;
bool InsertMode;
uint8_t Key;

void ReadKey() {
  Key = ReadKeyCode();
  if (Key == 0) Key = ReadKeyCode();
}
