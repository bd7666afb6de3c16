// A stand-in for a product program: it only runs until it is terminated, at
// most a minute, so a failed test never leaves it behind for long.
#include <windows.h>

int main() {
  ::Sleep(60000);
  return 0;
}
