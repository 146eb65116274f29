// The help page, twinkling until a key.
#pragma once

void HelpScreen();
