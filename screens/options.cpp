// Not built yet: the menu item returns at once.
#include "screens/options.h"

void OptionsScreen() {}
