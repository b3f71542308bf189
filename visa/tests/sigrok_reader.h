// A recording read back by sigrok-cli, a VCD reader of another project:
// what the tests compare with what they drove.
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace simvisa::testing_support {

// One sample per microsecond (unless `options` compress idle stretches):
// each channel's level at each time.
struct Samples {
  std::map<std::string, std::vector<bool>> channels;
  std::string error;
};

inline Samples readWithSigrok(const std::string& path, const std::string& options = "") {
  Samples samples;
  // sigrok-cli reads the whole file at once; 20 s is far more than it takes.
  const std::string command = "timeout 20 sigrok-cli -I vcd" + options + " -i '" + path + "' -O csv 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    samples.error = "cannot run sigrok-cli";
    return samples;
  }
  std::string output;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  if (const int status = pclose(pipe); status != 0) {
    samples.error = "sigrok-cli failed (" + std::to_string(status) + "): " + output;
    return samples;
  }
  std::istringstream lines(output);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; Channels", 0) == 0) {
      std::istringstream list(line.substr(line.find(':') + 1));
      for (std::string name; std::getline(list, name, ',');) names.push_back(name.substr(name.find_first_not_of(' ')));
    } else if (!line.empty() && (line[0] == '0' || line[0] == '1')) {
      for (std::size_t i = 0; i < names.size() && 2 * i < line.size(); ++i) samples.channels[names[i]].push_back(line[2 * i] == '1');
    }
  }
  if (names.empty()) samples.error = "no channels in sigrok-cli's output: " + output;
  return samples;
}

// Port p's byte from its eight channels at time t.
inline int byteAt(const Samples& s, const std::string& prefix, int port, std::size_t t) {
  int value = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const auto found = s.channels.find(prefix + "_p" + std::to_string(port) + "_" + std::to_string(bit));
    if (found == s.channels.end() || t >= found->second.size()) return -1;
    value |= found->second[t] ? 1 << bit : 0;
  }
  return value;
}

}  // namespace simvisa::testing_support
