// quenta-pack: the release engineer's tool that makes an Updater from a stub
// and a payload folder. All work is in Commands.cpp.
#include <iostream>
#include <string>
#include <vector>

#include "Commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunCommandLine(args, std::cout, std::cerr);
}
