// The Direct I/O panel: raw SCPI text to the module, its answer, and the
// errors it reports meanwhile.
#include <cstdio>
#include <cstring>

#include "ardwin.h"
#include "config_panels.h"
#include "kdui/toolkit.h"
#include "shell.h"

short errLineCount = 0;

void resetErrorLineCount() { errLineCount = 0; }

namespace {

constexpr int kCommandSize = 100;  // 99 characters and a terminator
constexpr short kErrorListLines = 100;

// "<code>, <message up to its first line feed>"
void appendErrorLine(int panel, ViInt32 code, const char *message) {
  char line[MORVEK_RESPONSE_BUFFER_SIZE + 16];
  std::snprintf(line, sizeof line, "%d, %.*s", static_cast<int>(code), static_cast<int>(std::strcspn(message, "\n")), message);
  if (errLineCount < kErrorListLines) {
    ++errLineCount;
  } else {
    // Full: the newest error takes the place of the one added last, so the
    // first 99 stay and the last line always shows the latest.
    DeleteTextBoxLine(panel, DIRECTIO_ERROR_LIST, kErrorListLines - 1);
  }
  InsertTextBoxLine(panel, DIRECTIO_ERROR_LIST, -1, line);
}

}  // namespace

ARDWIN_CALLBACK(DirectIO) {
  if (event != EVENT_COMMIT) return 0;
  if (!loadChildPanel(panel, DIRECTIO, &directIOHndl)) return 0;
  errLineCount = 0;
  showChildPanel(&directIOHndl, handle);
  SetActiveCtrl(directIOHndl, DIRECTIO_COMMAND);  // ready to type
  return 0;
}

ARDWIN_CALLBACK(Send) {
  if (event != EVENT_COMMIT) return 0;
  ViChar response[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  char command[kCommandSize] = "";
  GetCtrlVal(panel, DIRECTIO_COMMAND, command, sizeof command);
  if (command[0] == '\0') {
    SetActiveCtrl(panel, DIRECTIO_COMMAND);
    return 0;
  }
  int responseLines = 0;
  GetNumTextBoxLines(panel, DIRECTIO_RESPONSE, &responseLines);
  if (responseLines > 0) ResetTextBox(panel, DIRECTIO_RESPONSE, "");
  const bool query = std::strchr(command, '?') != nullptr;
  SetCtrlAttribute(panel, DIRECTIO_RESPONSE, ATTR_DIMMED, query ? 0 : 1);

  // A failed exchange speaks through the error queue read next.
  if (moduleCall([&] { return morvek_directIO(instrHndl, command, response); }) >= 0 && query) noteModuleAnswer(response);

  ViInt32 code = 0;
  ViChar message[MORVEK_RESPONSE_BUFFER_SIZE] = "";
  if (!readErrorQueue(&code, message, "Error querying the System Error Queue")) return 0;
  if (code < 0) appendErrorLine(panel, code, message);
  if (query) InsertTextBoxLine(panel, DIRECTIO_RESPONSE, 0, response);
  SetActiveCtrl(panel, DIRECTIO_COMMAND);
  return 0;
}

ARDWIN_CALLBACK(DirCancel) {
  if (event != EVENT_COMMIT) return 0;
  closeMainChildPanel(&directIOHndl);
  // What was sent may have changed any port ("*RST", "SOUR:DATA:ENAB"): the
  // rows show the module's directions and output bytes again.
  if (instrOpen == 1 && instrHndl != 0) showOutputPortData(detectPortDirections(true));
  return 0;
}

static const UiCallbackRegistrar registrar{{"DirectIO", DirectIO}, {"Send", Send}, {"DirCancel", DirCancel}};
