// morvek-visa-probe LIBRARY: whether the driver can bind LIBRARY as its VISA
// library, decided by the driver's own binding code. Prints nothing and exits
// 0 when it can; otherwise prints the reason and exits 1. morvek-select-visa
// runs it for --show and before it re-points the link.
#include <cstdio>
#include <string>

#include "visa_binding.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: morvek-visa-probe LIBRARY\n");
    return 2;
  }
  const std::string problem = morvek::visaLibraryProblem(argv[1]);
  if (problem.empty()) return 0;
  std::printf("%s\n", problem.c_str());
  return 1;
}
