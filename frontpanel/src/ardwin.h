// ardwin.h - the soft front panel's shared state, routines and callbacks.
//
// The names here (instrHndl, the *Hndl panel handles, the *Array tables,
// setError, autoConnectToFirst, the upper-camel-case callbacks) are the
// panel design's own: the panels, the tests and the documentation use them,
// so they stay as they are rather than following the style of newer code.
//
// Everything the panel does runs on the one user-interface thread; only a
// driver call itself runs on a helper thread (moduleCall) while that thread
// keeps the windows painted. Panel and control ids come from the generated
// header "ardwin_uir.h" (one constant per panel and per named widget of
// frontpanel/uir/*.ui).
#pragma once

#include <cstddef>

#include "Morvek.h"
#include "ardwin_uir.h"
#include "kdui/toolkit.h"

// Resource file with every panel of the front panel.
inline constexpr const char *kUirFile = "ardwin.uir";
inline constexpr int kPortCount = 6;
inline constexpr int kBitsPerPort = 8;
inline constexpr int kScanTableSize = MORVEK_MAX_MODULES;

// ---- global state ---------------------------------------------------------------

extern ViSession instrHndl;  // open driver session, 0 when none
extern short instrOpen;      // 1 while a connection made at start-up or by Connect stands

extern int handle;  // main panel
extern int initHndl, aboutHndl, directIOHndl, statusHndl;
extern int configHndl, configPortHndl, trigHndl, interruptHndl, configRegHndl;

// Last chassis scan.
extern ViInt16 laArray[kScanTableSize];
extern ViInt16 slotArray[kScanTableSize];
extern ViUInt16 intfArray[kScanTableSize];
extern ViInt16 moduleCount;
extern ViInt16 gpibVxi;

// Direct I/O panel: lines in its error list.
extern short errLineCount;
void resetErrorLineCount();

// Per-port tables of the port panel (the register panel shares sourceArray
// and polarityArray). All 0 at start.
extern short portArray[kPortCount];
extern short portTypeArray[kPortCount];
extern short clockArray[kPortCount];
extern short sourceArray[kPortCount];
extern short polarityArray[kPortCount];
void resetPortTables();

// Every global of the front panel back to its start value (each file resets
// the ones it defines, beside their definitions); the tests start from here.
void resetGlobalState();

// ---- routines ----------------------------------------------------------------------

// Runs one driver call, call(), and returns its result. A module that does
// not answer holds a call for 10 s per word-serial wait, so the call runs
// through RunBlockingCall: the windows stay painted, the busy cursor shows
// and what the user types or clicks meanwhile is dropped, not run afterwards.
// The SCPI transcript (transcript.cpp). While its panel is open the driver's
// command log runs into a private file; noteModuleCall adds the lines the
// call just sent and its status, stamped with the time the call started.
// noteModuleAnswer puts a text answer (a query's) in place of that status
// when the call succeeded. Both do nothing while the panel is closed.
long long transcriptClockMs();
void noteModuleCall(long long startedMs, ViStatus status);
void noteModuleAnswer(const char *answer);
// A port data register transfer of the call just noted ("= port 2 read
// 0x3C"), on a line of its own before that call's event status check.
void noteRegisterTransfer(int port, int byte, bool write);
// Switches the log off, removes its file and directory and discards the
// panel; at the end of the program and whenever the panel closes.
void closeTranscript();
// The transcript panel's handle, 0 while it is closed.
int transcriptPanel();
// How many lines the panel keeps (the oldest go first) and how large the
// log grows before it is emptied once read: 20000 and 1 MiB; tests set less.
void setTranscriptLimits(int lines, long logBytes);

template <typename Call>
auto moduleCall(Call &&call) -> decltype(call()) {
  const long long started = transcriptClockMs();
  struct Job {
    Call &call;
    decltype(call()) result;
  } job{call, {}};
  RunBlockingCall(
      [](void *data) {
        Job &j = *static_cast<Job *>(data);
        j.result = j.call();
      },
      &job);
  noteModuleCall(started, static_cast<ViStatus>(job.result));
  return job.result;
}

// "VXI<interface>::<la>::INSTR", or "GPIB-VXI<interface>::<la>::INSTR" when
// interfaceKind (gpibVxi of the scan) is not 0: the scan reports 0 only for
// a VXI interface. Module i of the last scan with formatScannedResource.
void formatResourceName(char *name, std::size_t size, ViInt16 interfaceKind, ViUInt16 interfaceNumber, ViInt16 logicalAddress);
// The interface part of that name: "VXI<interface>" or "GPIB-VXI<interface>".
void formatInterfaceName(char *name, std::size_t size, ViInt16 interfaceKind, ViUInt16 interfaceNumber);
void formatScannedResource(char *name, std::size_t size, int module);

// The status line of the main panel, beside the message boxes: which module
// the panel talks to and, after a failed driver call, that call's status in
// the driver's words (and that the module does not answer, when that is
// why) until a call succeeds again.
void showDriverStatus(ViStatus status);
// "Connecting to <resource> ..." while a connection to currentResource() is
// being made; the next showDriverStatus replaces it.
void showConnecting();
// "<the driver's message> (0x<status>)", as the status line names a status.
void formatDriverStatus(char *text, std::size_t size, ViStatus status);
// Asks the module who it is ("*IDN?") after a connection, so that the status
// line names its serial number and firmware revision; left out when the
// answer does not come.
void readModuleIdentity();
// VISA's slot of an open session (module_slot.cpp, the front panel's one
// direct VISA call).
ViStatus readModuleSlot(ViSession session, ViInt16 *slot);
// Every port's byte straight from the data registers (three 16-bit reads),
// with no event status check: no SCPI exchange.
ViStatus readPortDataRegisters(ViSession session, ViUInt8 bytes[kPortCount]);
// The session's exclusive lock, waited for up to 10 s as the driver does,
// and its release. The driver's own locks nest inside it and then cost no
// round trip of their own on a served chassis.
ViStatus lockModuleSession(ViSession session);
void unlockModuleSession(ViSession session);

// Continuous status polling also follows the ports, which another program
// may change on a served chassis: every 50 ms a pass reads every port's byte
// from the data registers and shows a changed one on its row; the directions
// are asked again every 2 s and after a byte changed. A row the module changed has its
// value marked for a second. A row whose switches the user changed keeps
// them. startFollowingPorts() when polling starts; followPorts() once per
// pass, false after a failure (then reported through setError).
void startFollowingPorts();
bool followPorts();
void resetPortFollowing();
// The clock of the pacing and the marks (milliseconds, steady); tests set
// their own, nullptr puts the steady clock back.
void setPortFollowClock(long long (*clock)());
// Whether port p's value carries the mark of a change the module made.
bool portChangeMarked(int port);

// The resource the panel connects or is connected to, "" before any.
const char *currentResource();
void setCurrentResource(const char *resourceName);

// Every modal message of the program: a box titled "ERROR".
void showError(const char *message);

int autoConnectToFirst(ViSession *session);
void setError(ViStatus status);
// The one way a callback reports a driver call: passes status to setError
// and, when it is an error, shows failureMessage. True for an error.
bool reportFailure(ViStatus status, const char *failureMessage);
void enableDisableCtrls(int dim);
// Asks every port's direction and sets its text and LED mode; with
// switchOffFirst each row is switched off before it is enabled (Reset).
// Returns the output ports found, bit p for port p.
unsigned detectPortDirections(bool switchOffFirst);
// Asks the module whether port p drives its lines ("SOUR:DATA:ENAB? p").
// *enabled receives the answer's leading number: 1 output, 0 input; 0 also
// for an answer without a number and when the exchange fails before the
// module answers.
ViStatus queryPortEnable(int port, long *enabled);
// Reads the data of port p (morvek_readInstrument) onto its LED row. A failed
// read goes to setError and shows "Error reading from Port %d"; false then.
bool readPortIntoLeds(int port);
// The switches of the output ports in `outputPorts` (bit p for port p) show
// the byte the module drives now, so that a following Write keeps it. Stops
// at the first failed read; that row and the later ones stay as they are.
void showOutputPortData(unsigned outputPorts);

// LED rows of the main panel; a port outside 0..5 changes nothing.
void EnableLEDs(int port);
void DisableLEDs(int port);
void switchOffLEDs(int port);  // also blanks the row's value: not known until read
void MakeLEDControls(int port);
void MakeLEDIndicators(int port);
void SetOnOffForLEDs();
// Control ids of the main panel's LED (port, bit) and direction text (port).
int ledControl(int port, int bit);
int directionTextControl(int port);
// The byte port p's LEDs show, in hex beside the row; changedByUser marks it
// as switches the module does not have yet (cleared by the next Write or
// read of the row). portValueControl: the id of that text.
void showPortValue(int port, bool changedByUser);
// The byte port p's LEDs show, bit b from LED b.
int portLedByte(int port);
int portValueControl(int port);
// Whether the user changed port p's switches since the module last had them.
bool switchesChangedByUser(int port);
void resetPortValues();

// ---- callbacks (bound by name from ardwin.uir) -----------------------------------

// Callbacks share one signature; most use only some of its arguments.
#define ARDWIN_CALLBACK(name)                                                                                                                         \
  int name([[maybe_unused]] int panel, [[maybe_unused]] int control, int event, [[maybe_unused]] void *callbackData, [[maybe_unused]] int eventData1, \
           [[maybe_unused]] int eventData2)

// Main panel, connection, reset and About, Direct I/O, status.
ARDWIN_CALLBACK(Exit);
ARDWIN_CALLBACK(Close);
ARDWIN_CALLBACK(Initialize);
ARDWIN_CALLBACK(Connect);
ARDWIN_CALLBACK(ModuleChosen);
ARDWIN_CALLBACK(Cancel);
ARDWIN_CALLBACK(Reset);
ARDWIN_CALLBACK(About);
ARDWIN_CALLBACK(AboutPanel);
ARDWIN_CALLBACK(DirectIO);
ARDWIN_CALLBACK(Send);
ARDWIN_CALLBACK(DirCancel);
ARDWIN_CALLBACK(StatusPanel);
ARDWIN_CALLBACK(PollStatusQuery);
ARDWIN_CALLBACK(CpollStatusQuery);
ARDWIN_CALLBACK(ErrorQuery);
ARDWIN_CALLBACK(MaskClear);
ARDWIN_CALLBACK(MaskUpdate);
ARDWIN_CALLBACK(StatusDone);
ARDWIN_CALLBACK(StatusClose);
ARDWIN_CALLBACK(PortSwitch);
ARDWIN_CALLBACK(TranscriptPanel);
ARDWIN_CALLBACK(TranscriptClear);
ARDWIN_CALLBACK(TranscriptSave);
ARDWIN_CALLBACK(TranscriptClose);

// Configuration panels, port write and read. The sub-panels' other
// callbacks are made from their settings forms (config_panels.h) and bound
// in their files.
ARDWIN_CALLBACK(Configure);
ARDWIN_CALLBACK(ConfigCancel);
ARDWIN_CALLBACK(WritePortApply);
ARDWIN_CALLBACK(ReadPortApply);
ARDWIN_CALLBACK(RefreshPorts);
ARDWIN_CALLBACK(ConfigPortCancel);

// Start-up up to the event loop: load and show the main panel, connect to the
// first KD2700 and detect its ports. false when the main panel could not be
// displayed (the program then ends with 0). main() runs this and then
// RunUserInterface(); tests run the same start-up without the loop.
bool ardwinStartUp();
