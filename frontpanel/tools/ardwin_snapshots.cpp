// ardwin-snapshots <dir>: starts the front panel on the default simulated
// chassis without a display and renders every panel to <dir>/<panel>.png,
// opening each one as a user would. Exits non-zero when a panel could not be
// opened or rendered.
// ardwin-snapshots --check <pictures> <dir>: the same into <dir>, then each
// picture of <pictures> (docs/images) must have the size its panel renders
// with now, and served.png must show the main panel at that size: a picture
// whose panel's layout changed since is stale. Exits 1 naming each stale one.
#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <vector>
#include <cstdio>
#include <string>

#include "ardwin.h"
#include "simvisa/control.h"
#include "kdui/testing.h"
#include "kdui/toolkit.h"
#include "served_picture.h"

namespace {

namespace ui = kdui::testing;

int failures = 0;
std::vector<std::string> rendered;  // names, in order

void snapshot(int panel, const std::string &dir, const char *name) {
  const std::string path = dir + "/" + name + ".png";
  if (panel <= 0 || ui::renderPanelToPng(panel, path) != 0) {
    std::fprintf(stderr, "ardwin-snapshots: could not render the %s panel\n", name);
    ++failures;
    return;
  }
  rendered.push_back(name);
  std::printf("%s\n", path.c_str());
}

// served.png (made on a served chassis, so not rendered here): the main
// panel under its title bar, beside a terminal as wide as the script's
// text. Its title bar must be as wide as the main panel renders now, and
// the picture as high as the panel plus the title bar.
bool servedPictureFits(const std::string &tracked, const std::string &dir) {
  const std::string path = tracked + "/served.png";
  const QImage served(QString::fromStdString(path));
  const QSize main = QImageReader(QString::fromStdString(dir + "/main.png")).size();
  if (served.isNull() || !main.isValid()) {
    std::fprintf(stderr, "ardwin-snapshots: %s: cannot read it, or the main panel's picture\n", path.c_str());
    return false;
  }
  // Above the title's text.
  constexpr int kRow = 2;
  int title = 0;
  while (title < served.width() && served.pixel(served.width() - 1 - title, kRow) == served_picture::kTitleBackground) ++title;
  const int panelHeight = served.height() - served_picture::kTitleHeight;
  if (title == main.width() && panelHeight == main.height()) return true;
  std::fprintf(stderr, "ardwin-snapshots: %s: shows a %dx%d main panel, but it now renders %dx%d: regenerate the pictures (frontpanel/tools/make-pictures.sh)\n", path.c_str(),
               title, panelHeight, main.width(), main.height());
  return false;
}

// Each tracked picture against the one just rendered: the same size, or it
// shows a layout the panel no longer has.
int checkPictures(const std::string &tracked, const std::string &dir) {
  int stale = 0;
  for (const std::string &name : rendered) {
    const std::string trackedPath = tracked + "/" + name + ".png";
    const QSize was = QImageReader(QString::fromStdString(trackedPath)).size();
    const QSize now = QImageReader(QString::fromStdString(dir + "/" + name + ".png")).size();
    if (was == now) continue;
    ++stale;
    std::fprintf(stderr, "ardwin-snapshots: %s: %dx%d, but the %s panel now renders %dx%d: regenerate the pictures (frontpanel/tools/make-pictures.sh)\n", trackedPath.c_str(),
                 was.width(), was.height(), name.c_str(), now.width(), now.height());
  }
  if (!servedPictureFits(tracked, dir)) ++stale;
  return stale == 0 ? 0 : 1;
}

// Opens a sub-panel with its button on the configuration panel, renders it
// and closes it with its own close button.
void snapshotSubPanel(int openButton, const int &subPanel, int closeButton, const std::string &dir, const char *name) {
  ui::click(configHndl, openButton);
  snapshot(subPanel, dir, name);
  if (subPanel > 0) ui::click(subPanel, closeButton);
}

}  // namespace

int main(int argc, char **argv) {
  const bool check = argc == 4 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: ardwin-snapshots <directory> | --check <pictures> <directory>\n");
    return 2;
  }
  const std::string dir = argv[check ? 3 : 1];
  if (!QDir().mkpath(QString::fromStdString(dir))) {
    std::fprintf(stderr, "ardwin-snapshots: cannot create %s\n", dir.c_str());
    return 1;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  kdsim::ChassisConfig chassis = kdsim::defaultChassis();
  // Something on the input pins, so the LED rows show data once read.
  for (auto &module : chassis.modules) {
    if (module.logicalAddress == 55) module.inputPins = {0xA5, 0x3C, 0x01, 0x80, 0xF0, 0x0F};
  }
  simvisa::control::installChassis(chassis);

  int uiArgc = 1;
  char *uiArgv[] = {argv[0], nullptr};
  InitUserInterface(&uiArgc, uiArgv);
  ui::PopupWatcher popups;
  if (!ardwinStartUp() || instrOpen != 1) {
    std::fprintf(stderr, "ardwin-snapshots: the front panel did not connect\n");
    return 1;
  }

  ui::click(handle, MAIN_READ_BUTTON);
  snapshot(handle, dir, "main");

  // The transcript of a Read: the direction queries, each input's byte.
  ui::click(handle, MAIN_TRANSCRIPT_BUTTON);
  if (transcriptPanel() > 0) ui::click(handle, MAIN_READ_BUTTON);
  snapshot(transcriptPanel(), dir, "transcript");
  closeTranscript();

  ui::click(handle, MAIN_CONNECT_BUTTON);
  snapshot(initHndl, dir, "connect");
  if (initHndl > 0) ui::click(initHndl, CONNECT_CANCEL_BUTTON);

  ui::click(handle, MAIN_ABOUT_BUTTON);
  snapshot(aboutHndl, dir, "about");
  if (aboutHndl > 0) ui::clickPanelBackground(aboutHndl);

  ui::click(handle, MAIN_DIRECTIO_BUTTON);
  if (directIOHndl > 0) {
    ui::typeText(directIOHndl, DIRECTIO_COMMAND, "*IDN?");
    ui::click(directIOHndl, DIRECTIO_SEND_BUTTON);
  }
  snapshot(directIOHndl, dir, "directio");
  if (directIOHndl > 0) ui::click(directIOHndl, DIRECTIO_CLOSE_BUTTON);

  // A module with something to report: two queued errors, an operation
  // condition that is enabled, service requests on for both.
  kdsim::Kd2700State &state = simvisa::control::module(55).mutableState();
  state.status.errorQueue.push_back({-113, "Undefined header"});
  state.status.errorQueue.push_back({-222, "Data out of range"});
  state.status.operationCondition = 0x01;
  state.status.operationEnable = 0x01;
  state.status.serviceRequestEnable = 0x84;
  ui::click(handle, MAIN_STATUS_BUTTON);
  if (statusHndl > 0) {
    ui::click(statusHndl, STATUS_POLL_BUTTON);
    ui::click(statusHndl, STATUS_ERROR_QUERY_BUTTON);
  }
  snapshot(statusHndl, dir, "status");
  if (statusHndl > 0) ui::click(statusHndl, STATUS_DONE_BUTTON);

  ui::click(handle, MAIN_CONFIGURE_BUTTON);
  snapshot(configHndl, dir, "config");
  if (configHndl > 0) {
    snapshotSubPanel(CONFIG_TRIGGER_BUTTON, trigHndl, TRIGGER_DONE_BUTTON, dir, "trigger");
    snapshotSubPanel(CONFIG_INTERRUPT_BUTTON, interruptHndl, INTERRUPT_CLOSE_BUTTON, dir, "interrupt");
    snapshotSubPanel(CONFIG_REGISTER_BUTTON, configRegHndl, REGCONFIG_CLOSE_BUTTON, dir, "regconfig");
    snapshotSubPanel(CONFIG_PORT_BUTTON, configPortHndl, PORTCONFIG_CLOSE_BUTTON, dir, "portconfig");
    ui::click(configHndl, CONFIG_CLOSE_BUTTON);
  }

  for (const auto &popup : popups.popups()) {
    std::fprintf(stderr, "ardwin-snapshots: message shown: %s: %s\n", popup.title.c_str(), popup.text.c_str());
  }
  if (!popups.popups().empty()) ++failures;
  if (failures != 0) return 1;
  return check ? checkPictures(argv[2], dir) : 0;
}
