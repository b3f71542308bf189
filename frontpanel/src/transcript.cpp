// The SCPI transcript panel: every command the panel's driver calls send and
// the answer each call gave the panel, with the time of the call.
//
// The commands come from the driver's command log, switched on into a file
// of a private directory while the panel is open; after each driver call the
// lines it added are read from where the last read stopped.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

namespace {

constexpr int kLineSize = 8192;  // a command escaped into the log takes up to four bytes a character
// Polling adds lines for as long as the panel is open: the oldest go first,
// and the log file (in memory under XDG_RUNTIME_DIR) is emptied once read.
int maxLines = 20000;
long logBytesBeforeEmptying = 1L << 20;

int transcriptHndl = 0;
std::string logDirectory;  // "" while the log is off
std::string logFile;
long logOffset = 0;   // bytes of the log already shown
int answerLine = -1;  // line of the last call's status, -1 when it failed or sent nothing
std::string answerStamp;
int lastCommandLine = -1;  // line of the last call's last command, -1 as answerLine

std::string stamp(long long ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(ms % 1000));
  return text;
}

int lineCount() {
  int count = 0;
  GetNumTextBoxLines(transcriptHndl, TRANSCRIPT_LINES, &count);
  return count;
}

void appendLine(const std::string &line) {
  InsertTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, -1, line.c_str());
  if (lineCount() <= maxLines) return;
  DeleteTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, 0);
  if (answerLine > 0) --answerLine;
  if (lastCommandLine > 0) --lastCommandLine;
}

// The complete lines the log gained since the last read; a line still being
// written waits for the next read.
std::vector<std::string> newLogLines() {
  std::vector<std::string> lines;
  FILE *file = std::fopen(logFile.c_str(), "r");
  if (file == nullptr) return lines;
  if (std::fseek(file, logOffset, SEEK_SET) == 0) {
    char *line = nullptr;
    std::size_t capacity = 0;
    ssize_t length = 0;
    while ((length = getline(&line, &capacity, file)) > 0 && line[length - 1] == '\n') {
      lines.emplace_back(line, static_cast<std::size_t>(length - 1));
      logOffset += length;
    }
    std::free(line);
  }
  // Every line read and the driver between calls: the file can start again.
  const bool allRead = std::ftell(file) == logOffset && std::fgetc(file) == EOF;
  std::fclose(file);
  if (allRead && logOffset >= logBytesBeforeEmptying && truncate(logFile.c_str(), 0) == 0) logOffset = 0;
  return lines;
}

// Private to this user: the log shows everything the panel sends.
bool makeLogDirectory() {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string pattern = std::string(runtime != nullptr && runtime[0] != '\0' ? runtime : "/tmp") + "/ardwin-transcript-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  logDirectory = pattern;
  logFile = logDirectory + "/commands.log";
  return true;
}

void removeLog() {
  if (logDirectory.empty()) return;
  morvek_enableDisableSCPILog(VI_TRUE, VI_NULL);
  unlink(logFile.c_str());
  rmdir(logDirectory.c_str());
  logDirectory.clear();
  logFile.clear();
}

}  // namespace

void setTranscriptLimits(int lines, long logBytes) {
  maxLines = lines;
  logBytesBeforeEmptying = logBytes;
}

long long transcriptClockMs() {
  if (transcriptHndl <= 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void noteModuleCall(long long startedMs, ViStatus status) {
  answerLine = -1;
  lastCommandLine = -1;
  if (transcriptHndl <= 0) return;
  const std::vector<std::string> commands = newLogLines();
  // A call that sent nothing and succeeded (a chassis scan) has nothing to show.
  if (commands.empty() && status >= 0) return;
  const std::string when = stamp(startedMs);
  for (const std::string &command : commands) appendLine(when + "  > " + command);
  char text[300] = "OK";
  if (status < 0) formatDriverStatus(text, sizeof text, status);
  appendLine(when + "  < " + text);
  if (status >= 0) {
    answerLine = lineCount() - 1;
    answerStamp = when;
    if (!commands.empty()) lastCommandLine = answerLine - 1;
  }
}

void noteRegisterTransfer(int port, int byte, bool write) {
  if (transcriptHndl <= 0 || lastCommandLine < 0) return;
  // Before the call's event status check, which follows the register access.
  char line[64];
  std::snprintf(line, sizeof line, "  = port %d %s 0x%02X", port, write ? "write" : "read", byte & 0xFF);
  InsertTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, lastCommandLine, (answerStamp + line).c_str());
  if (answerLine >= lastCommandLine) ++answerLine;
  lastCommandLine = -1;
  if (lineCount() > maxLines) {
    DeleteTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, 0);
    if (answerLine > 0) --answerLine;
  }
}

void noteModuleAnswer(const char *answer) {
  if (transcriptHndl <= 0 || answerLine < 0 || answer == nullptr) return;
  // One line per answer, as the Direct I/O panel shows an error: the error
  // queue's message ends in a line feed.
  const std::string text(answer, std::strcspn(answer, "\n"));
  DeleteTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, answerLine);
  InsertTextBoxLine(transcriptHndl, TRANSCRIPT_LINES, answerLine, (answerStamp + "  < " + text).c_str());
  answerLine = -1;
}

int transcriptPanel() { return transcriptHndl; }

void closeTranscript() {
  removeLog();
  answerLine = -1;
  lastCommandLine = -1;
  discardChildPanel(&transcriptHndl);
}

ARDWIN_CALLBACK(TranscriptPanel) {
  if (event != EVENT_COMMIT) return 0;
  if (transcriptHndl > 0) {
    DisplayPanel(transcriptHndl);  // already open: to the front
    return 0;
  }
  if (!makeLogDirectory()) {
    char text[512];
    std::snprintf(text, sizeof text, "Error creating a directory for the SCPI command log: %s", std::strerror(errno));
    showError(text);
    return 0;
  }
  // The log starts empty, so the first read starts at its beginning.
  logOffset = 0;
  if (morvek_enableDisableSCPILog(VI_FALSE, logFile.c_str()) < 0) {
    removeLog();
    showError("Error switching on the SCPI command log");
    return 0;
  }
  if (!loadChildPanel(panel, TRANSCRIPT, &transcriptHndl)) {
    removeLog();
    return 0;
  }
  // Beside the main panel, which stays operable: the point is to watch what
  // its controls send.
  SetPanelPos(transcriptHndl, VAL_BESIDE_PARENT, VAL_BESIDE_PARENT);
  if (DisplayPanel(transcriptHndl) < 0) closeTranscript();
  return 0;
}

ARDWIN_CALLBACK(TranscriptClear) {
  if (event != EVENT_COMMIT) return 0;
  ResetTextBox(panel, TRANSCRIPT_LINES, "");
  answerLine = -1;
  return 0;
}

ARDWIN_CALLBACK(TranscriptSave) {
  if (event != EVENT_COMMIT) return 0;
  char path[4096] = "";
  if (FileSavePopup("Save the SCPI Transcript", "scpi-transcript.txt", path, sizeof path) != 1) return 0;
  FILE *file = std::fopen(path, "w");
  bool written = file != nullptr;
  const int count = lineCount();
  for (int i = 0; written && i < count; ++i) {
    char line[kLineSize] = "";
    GetTextBoxLine(panel, TRANSCRIPT_LINES, i, line, sizeof line);
    written = std::fprintf(file, "%s\n", line) >= 0;
  }
  const int error = errno;
  if (file != nullptr && std::fclose(file) != 0) written = false;
  if (!written) {
    char text[4200];
    std::snprintf(text, sizeof text, "Error saving the SCPI transcript to %s: %s", path, std::strerror(error != 0 ? error : errno));
    showError(text);
  }
  return 0;
}

ARDWIN_CALLBACK(TranscriptClose) {
  if (event != EVENT_COMMIT) return 0;
  closeTranscript();
  return 0;
}

static const UiCallbackRegistrar registrar{
    {"TranscriptPanel", TranscriptPanel}, {"TranscriptClear", TranscriptClear}, {"TranscriptSave", TranscriptSave}, {"TranscriptClose", TranscriptClose}};
