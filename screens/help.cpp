// Not built yet: the menu item returns at once.
#include "screens/help.h"

void HelpScreen() {}
