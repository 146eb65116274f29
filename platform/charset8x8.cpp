// Placeholder until the character set is drawn.
#include "platform/pc.h"
const uint8_t Charset8x8[256][8] = {};
