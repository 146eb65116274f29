// The Hall of Fame: the ten best results in their frame, twinkling until a key.
#pragma once

void HallOfFameScreen();
