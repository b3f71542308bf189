// ardwin-served-picture <out.png> <script> [args...]: Ardwin following a
// script on a shared chassis. Starts the front panel offscreen (KDSIM_SERVER
// names the kdsim-server, as for any VISA program), runs the script while it
// is connected, connects again without reset so that the panel shows what
// the script left in the module, and renders one picture: the script's
// transcript beside the main window, with the window's title above it (the
// offscreen platform draws no title bar of its own).
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <cstdio>

#include "ardwin.h"
#include "kdui/testing.h"
#include "kdui/toolkit.h"
#include "served_picture.h"

namespace {

namespace ui = kdui::testing;

using served_picture::kMargin;
using served_picture::kTitleHeight;
const QColor kTerminalBackground(0x1E, 0x1E, 0x1E);
const QColor kTerminalText(0xD8, 0xD8, 0xD8);
const QColor kTitleBackground = QColor::fromRgb(served_picture::kTitleBackground);

// The script's output (stdout and stderr together), or nothing and false.
bool runScript(const QStringList &command, QString *transcript) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(command.front(), command.mid(1));
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    std::fprintf(stderr, "ardwin-served-picture: %s failed: %s\n", qPrintable(command.join(' ')), process.readAll().constData());
    return false;
  }
  *transcript = QString::fromLocal8Bit(process.readAll()).trimmed();
  return true;
}

// The connection panel, first module, reset off: the rows show the module.
bool connectWithoutReset() {
  ui::click(handle, MAIN_CONNECT_BUTTON);
  if (initHndl <= 0) return false;
  int reset = 0;
  GetCtrlVal(initHndl, CONNECT_RESET, &reset);
  if (reset) ui::click(initHndl, CONNECT_RESET);
  ui::click(initHndl, CONNECT_CONNECT_BUTTON);
  return initHndl == 0 && instrOpen == 1;
}

QImage compose(QWidget *window, const QString &transcript) {
  const QPixmap panel = window->grab();
  const qreal ratio = panel.devicePixelRatio();
  const QSize panelSize = panel.size() / ratio;
  const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFontMetrics metrics(mono);
  const QStringList lines = transcript.split('\n');
  int textWidth = 0;
  for (const QString &line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  const int terminalWidth = textWidth + 2 * kMargin;
  const int height = kTitleHeight + panelSize.height();

  QImage image(QSize(terminalWidth + kMargin + panelSize.width(), height) * ratio, QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(QRect(0, 0, terminalWidth, height), kTerminalBackground);
  painter.setFont(mono);
  painter.setPen(kTerminalText);
  int y = kMargin + metrics.ascent();
  for (const QString &line : lines) {
    painter.drawText(kMargin, y, line);
    y += metrics.lineSpacing();
  }
  const int left = terminalWidth + kMargin;
  painter.fillRect(QRect(left, 0, panelSize.width(), kTitleHeight), kTitleBackground);
  QFont titleFont = window->font();
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  painter.drawText(QRect(left + kMargin, 0, panelSize.width() - 2 * kMargin, kTitleHeight), Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
  painter.drawPixmap(left, kTitleHeight, panel);
  return image;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: ardwin-served-picture <out.png> <script> [args...]\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int uiArgc = 1;
  char *uiArgv[] = {argv[0], nullptr};
  InitUserInterface(&uiArgc, uiArgv);
  ui::PopupWatcher popups;
  if (!ardwinStartUp() || instrOpen != 1) {
    std::fprintf(stderr, "ardwin-served-picture: the front panel did not connect\n");
    return 1;
  }
  QStringList script;
  for (int i = 2; i < argc; ++i) script << QString::fromLocal8Bit(argv[i]);
  QString transcript;
  if (!runScript(script, &transcript)) return 1;
  if (!connectWithoutReset()) {
    std::fprintf(stderr, "ardwin-served-picture: connecting again failed\n");
    return 1;
  }
  for (const auto &popup : popups.popups()) {
    std::fprintf(stderr, "ardwin-served-picture: message shown: %s: %s\n", popup.title.c_str(), popup.text.c_str());
  }
  if (!popups.popups().empty()) return 1;
  if (!compose(ui::panelWidget(handle), transcript).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "ardwin-served-picture: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s\n", argv[1]);
  return 0;
}
