// A kdsim-server started for a test and stopped with it. Run the test
// under tests/netns/run-in-netns.sh: the server registers with that
// namespace's own port mapper.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace kd_test {

class ServerProcess {
 public:
  // Starts `binary` with `arguments` and waits (up to 5 s) for its port file.
  ServerProcess(const std::string &binary, std::vector<std::string> arguments = {}) {
    char directory[] = "/tmp/kdsim-server-XXXXXX";
    if (::mkdtemp(directory) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = directory;
    portFile_ = directory_ + "/port";
    std::vector<std::string> all{binary, "--port-file", portFile_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) throw std::runtime_error("cannot start " + binary);
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::ifstream in(portFile_);
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) {
      kill(SIGKILL);
      throw std::runtime_error(binary + " wrote no port file");
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) kill(SIGTERM);
    std::remove(portFile_.c_str());
    ::rmdir(directory_.c_str());
  }
  ServerProcess(const ServerProcess &) = delete;
  ServerProcess &operator=(const ServerProcess &) = delete;

  unsigned port() const { return port_; }
  // Sends `signal` and reaps the process; returns its wait status.
  int kill(int signal) {
    if (pid_ <= 0) return 0;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    return status;
  }

 private:
  std::string directory_;
  std::string portFile_;
  pid_t pid_ = 0;
  unsigned port_ = 0;
};

}  // namespace kd_test
