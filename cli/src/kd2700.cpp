// kd2700 - command-line access to KD2700 modules through the Morvek_32
// driver: one command per invocation (see commands.cpp), or many on one
// session in the shell (shell.cpp).
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"

int main(int argc, char **argv) {
  kd2700::reserveStandardDescriptors();
  try {
    kd2700::SessionSource sessions;
    const int code = kd2700::execute(std::vector<std::string>(argv + 1, argv + argc), sessions, kd2700::Options{});
    // Whatever went through std::cout is checked here.
    if (!std::cout.flush()) {
      std::cerr << "kd2700: cannot write to standard output\n";
      return kd2700::kExitOutputError;
    }
    return code;
  } catch (const std::exception &error) {
    std::cerr << "kd2700: " << error.what() << "\n";
    return kd2700::kExitDriverError;
  }
}
