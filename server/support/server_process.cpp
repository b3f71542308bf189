// The kdsim-server binary as a child process, and raw RPC connections.
#include "server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the server
// inherits the caller's environment.
extern char **environ;

namespace kdserver_testing {

namespace {

// Start-up is a chassis load and two listeners: far below this even under
// a sanitizer on a loaded machine.
constexpr auto kStartLimit = std::chrono::seconds(10);
constexpr auto kStartPoll = std::chrono::milliseconds(2);

// A file that does not exist reads as empty text, which start() counts on while the port file is
// not there yet.
std::string readFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

in_addr loopback(const char *address) {
  in_addr parsed{};
  ::inet_pton(AF_INET, address, &parsed);
  return parsed;
}

// Spawns the server, then polls for whichever comes first: a complete port file, the end of the
// process or the time limit.
std::unique_ptr<ServerProcess> ServerProcess::start(const std::vector<std::string> &arguments, std::string *error, int errorFd) {
  std::unique_ptr<ServerProcess> server(new ServerProcess);
  // mkdtemp writes the unique name over the X's, so from then on the pattern is the directory's
  // path.
  std::string pattern = (std::filesystem::temp_directory_path() / "kdsim-server-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    *error = "mkdtemp: " + std::string(std::strerror(errno));
    return nullptr;
  }
  // Set only once the directory exists, as the destructor removes whatever is named here.
  server->directory_ = pattern;
  const std::string portFile = pattern + "/port";
  const std::string errorFile = pattern + "/stderr";

  std::vector<std::string> words{KDSIM_SERVER_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // With the caller's own --port-file, the file polled below never appears, so the loop ends by
  // the process's exit or the limit. Only the exact word counts, not "--port-file=x".
  if (std::find(arguments.begin(), arguments.end(), "--port-file") == arguments.end()) words.insert(words.end(), {"--port-file", portFile});
  std::vector<char *> argv;
  // These pointers lead into the strings of `words`, which must not change or go away before the
  // spawn.
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (errorFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  // A process group of its own: a stopped server (SIGSTOP, as tests of a
  // stalled server do) in the starter's group would get SIGHUP from the
  // kernel once that group is orphaned, as it is when another member exits.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // posix_spawn returns the error number rather than setting errno, and takes the path as it is,
  // without a search of PATH.
  int spawned = ::posix_spawn(&server->pid_, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *error = std::string(KDSIM_SERVER_PATH) + ": " + std::strerror(spawned);
    // The pid is unspecified after a failed spawn; -1 keeps the destructor from signalling it.
    server->pid_ = -1;
    return nullptr;
  }

  const auto limit = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < limit) {
    // The server writes the file in one go once it serves; a line is whole.
    const std::string port = readFile(portFile);
    // The port file is looked at before the exit, so a server that wrote it and then ended still
    // has its port returned.
    if (!port.empty() && port.back() == '\n') {
      server->port_ = static_cast<std::uint16_t>(std::stoi(port));
      return server;
    }
    // Ended without a port file: returned with port() 0, its status already collected.
    if (server->reap(false)) return server;
    std::this_thread::sleep_for(kStartPoll);
  }
  *error = "kdsim-server did not get ready within 10 s; its stderr: " + server->errorOutput();
  // Dropping `server` here kills the child and removes its files, which is why its stderr is read
  // into the message first.
  return nullptr;
}

ServerProcess::~ServerProcess() {
  // Killed and waited for before the directory goes, so the server cannot write into it during the
  // removal.
  if (pid_ > 0 && !exited_) stop(SIGKILL);
  if (!directory_.empty()) {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which in a destructor
    // would end the program.
    std::filesystem::remove_all(directory_, ignored);
  }
}

// Collects the exit status once; true means the process has ended. Without `block` it only looks,
// and waitpid's 0 for a child still running gives false.
bool ServerProcess::reap(bool block) {
  // After it is collected the pid may be given to another process, so it must not be waited for
  // again.
  if (exited_) return true;
  int status = 0;
  pid_t got = 0;
  do {
    got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got != pid_) return false;
  // Set nowhere else, so exited() tells what the last start() or stop() found, not whether the
  // server has died since.
  exited_ = true;
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

int ServerProcess::stop(int signal) {
  // Until it is reaped, even an ended child keeps its pid, so the signal cannot reach a stranger.
  if (!reap(false)) ::kill(pid_, signal);
  // Waits without a limit: a signal that the server ignores blocks the caller here.
  reap(true);
  return status_;
}

std::string ServerProcess::errorOutput() const { return readFile(directory_ + "/stderr"); }

bool ServerProcess::logShows(const std::string &text, int timeoutMs) const {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Searches all the output since the start, so text from before the call counts too. It looks
    // once even with a timeout of 0.
    if (errorOutput().find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= limit) return false;
    std::this_thread::sleep_for(kStartPoll);
  }
}

long ServerProcess::residentKib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number follows the 6 characters of "VmRSS:"; strtol skips the blanks and stops before
    // the unit.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

std::optional<RawConnection> RawConnection::connect(std::uint16_t port, in_addr from, std::string *error) {
  vxi11::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one on this address.
  local.sin_addr = from;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr = loopback();
  server.sin_port = htons(port);
  if (!socket || ::bind(socket.fd(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 ||
      ::connect(socket.fd(), reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
    *error = "connect to " + vxi11::addressText(server) + " from " + vxi11::addressText(local) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // As every client of the project: a call's record mark and body go out at once.
  int one = 1;
  ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return RawConnection(std::move(socket));
}

// Blocks until the kernel has taken everything. MSG_NOSIGNAL turns a connection closed by the
// server into false rather than a SIGPIPE that would end the test.
bool RawConnection::sendBytes(const vxi11::Bytes &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t got = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    sent += static_cast<std::size_t>(got);
  }
  return true;
}

bool RawConnection::sendCall(std::uint32_t xid, rpcprog_t program, rpcproc_t procedure, xdrproc_t argsProc, const void *args) {
  vxi11::Bytes record;
  return vxi11::encodeCall(record, xid, program, vxi11::kVersion, procedure, argsProc, args) &&
         vxi11::writeRecord(socket_.fd(), record, vxi11::deadlineIn(5000)) == vxi11::IoResult::Ok;
}

vxi11::IoResult RawConnection::readReply(vxi11::Bytes &reply, std::uint32_t timeoutMs) {
  return vxi11::readRecord(socket_.fd(), reply, vxi11::kMaxRecordSize, vxi11::deadlineIn(timeoutMs));
}

// Sending and waiting have 5 s each. Malformed also stands for a call not sent and a reply that
// did not come.
vxi11::ReplyResult RawConnection::call(std::uint32_t xid, rpcprog_t program, rpcproc_t procedure, xdrproc_t argsProc, const void *args, xdrproc_t resultProc, void *result) {
  vxi11::Bytes reply;
  if (!sendCall(xid, program, procedure, argsProc, args) || readReply(reply, 5000) != vxi11::IoResult::Ok) return vxi11::ReplyResult::Malformed;
  return vxi11::decodeReply(reply, xid, resultProc, result);
}

std::optional<Create_LinkResp> RawConnection::createLink(const std::string &device, bool lockDevice) {
  Create_LinkParms parms{};
  // The field takes a pointer to non-const characters, so it gets a copy, which must live until
  // the call is encoded.
  std::string name = device;
  parms.device = name.data();
  parms.lockDevice = lockDevice;
  vxi11::Decoded<Create_LinkResp> created(reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
  if (call(1, vxi11::kCoreProgram, vxi11::kCreateLink, reinterpret_cast<xdrproc_t>(xdr_Create_LinkParms), &parms, created.proc(), &created.value) != vxi11::ReplyResult::Ok) {
    return std::nullopt;
  }
  // A value means only that a reply was decoded; whether the link was made is in its error field.
  return created.value;
}

bool RawConnection::closedWithin(std::uint32_t timeoutMs) {
  // Replies still under way are read and dropped until the close shows. A timeout or any other
  // failure gives false.
  vxi11::Bytes ignored;
  for (;;) {
    vxi11::IoResult got = readReply(ignored, timeoutMs);
    if (got == vxi11::IoResult::Closed) return true;
    if (got != vxi11::IoResult::Ok) return false;
  }
}

int acceptStatusOf(const vxi11::Bytes &reply) {
  // xid, REPLY, MSG_ACCEPTED, verifier flavour and length, accept status.
  if (reply.size() < 24) return -1;
  // The index-th 32-bit word of the reply, most significant byte first as XDR has it: bytes 0 0 0
  // 1 give 1.
  auto word = [&](std::size_t index) {
    const std::uint8_t *at = reply.data() + 4 * index;
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
  };
  // The verifier must be empty, as only then is the status word 5; 8 bytes of verifier would move
  // it to word 7.
  if (word(1) != 1 || word(2) != MSG_ACCEPTED || word(4) != 0) return -1;
  return static_cast<int>(word(5));
}

}  // namespace kdserver_testing
