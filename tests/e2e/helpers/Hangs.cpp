// hangs.exe
//
// Plays a program that only ends when someone closes it (the CAD product's
// first start, say) in a run where nobody is there: it never ends by itself.
#include <windows.h>

int main() {
  for (;;) ::Sleep(INFINITE);
}
