// Ardwin: the soft front panel of the KD2700 digital I/O module.
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ardwin.h"
#include "kdui/toolkit.h"

namespace {

constexpr const char *kUsage =
    "usage: ardwin [--help]\n"
    "The soft front panel of the KD2700 VXIbus digital I/O module: connects to the\n"
    "first KD2700 in the chassis and shows its ports. It takes no other options;\n"
    "see ardwin(1).\n";

constexpr const char *kStartADisplay =
    "     Start it under a virtual X server instead:\n"
    "         xvfb-run -a -s \"-screen 0 1600x1000x24\" ardwin\n"
    "     or run it without any display: QT_QPA_PLATFORM=offscreen ardwin\n";

bool isSet(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Whether the platform Qt will pick needs a display that is not named: the
// X11 and Wayland plugins (the default one is X11 or Wayland) abort the
// program when they find none.
bool displayMissing() {
  const char *platform = std::getenv("QT_QPA_PLATFORM");
  const bool wantsX11 = platform == nullptr || *platform == '\0' || std::strncmp(platform, "xcb", 3) == 0;
  const bool wantsWayland = platform != nullptr && std::strncmp(platform, "wayland", 7) == 0;
  if (wantsX11) return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
  if (wantsWayland) return !isSet("WAYLAND_DISPLAY");
  return false;
}

// Qt ends a program it cannot start with a fatal message and abort() (a core
// dump for a display that cannot be opened): say what to do and end with 1.
void startUpMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "ardwin: the display could not be opened.\n%s", kStartADisplay);
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  // Before the display: a mistyped option is what to report first.
  if (argc > 1) {
    std::fprintf(stderr, "ardwin: unknown option '%s' (it takes none but --help)\n%s", argv[1], kUsage);
    return 2;
  }
  if (displayMissing()) {
    std::fprintf(stderr, "ardwin: there is no display to show the front panel on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n%s", kStartADisplay);
    return 1;
  }
  // The program takes no options: only its name reaches the toolkit.
  static char fallbackName[] = "Ardwin";
  char *uiArgv[] = {argc > 0 && argv[0] ? argv[0] : fallbackName, nullptr};
  int uiArgc = 1;
  const QtMessageHandler previous = qInstallMessageHandler(startUpMessages);
  InitUserInterface(&uiArgc, uiArgv);
  qInstallMessageHandler(previous);
  if (!ardwinStartUp()) return 0;
  const int code = RunUserInterface();
  closeTranscript();
  return code;
}
