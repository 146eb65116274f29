// Not built yet: the menu item returns at once.
#include "screens/halloffame.h"

void HallOfFameScreen() {}
