// Program entry of the service program.

#include <windows.h>

int wmain() { return 0; }
