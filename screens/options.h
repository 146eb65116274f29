// The Options screen: the level strip and the sound and timer questions.
#pragma once

void OptionsScreen();
