// The process entry: start the machine, then the program. The program takes no
// command-line arguments.
#include "platform/hosts.h"
#include "shell/shell.h"

int main() {
  StartMachine();
  MainRoutine();
}
