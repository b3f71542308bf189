// config_panels.h - how a child panel of the front panel is opened and
// closed (every child panel uses these), the configuration stack's sub-panel
// steps, and the words and rows of the register and port lists.
#pragma once

#include "Morvek.h"

// Loads panel `panelResourceId` as a child of `parent`, fixed in size and
// centred in its parent, into *panelHandle. false (and *panelHandle 0) when
// the resource cannot be loaded.
bool loadChildPanel(int parent, int panelResourceId, int *panelHandle);

// Shows a filled panel and then dims `parent`, so only the top of the stack
// can be operated. A panel that cannot be shown is discarded instead and the
// parent stays operable.
void showChildPanel(int *panelHandle, int parent);

// Discards a panel (and its children) and clears its global handle, so
// nothing later names a discarded panel.
void discardChildPanel(int *panelHandle);

// Opening a configuration sub-panel from the configuration panel: load it,
// fill it from the module, then show it and dim the configuration panel. A
// panel whose fill fails (fill has shown why) is discarded unseen.
void openSubPanel(int configPanel, int panelResourceId, int *panelHandle, bool (*fill)(int panel));

// Closing a configuration sub-panel (the panel whose button was pressed):
// discard it, clear its handle, give control back to the configuration panel.
void closeSubPanel(int panel, int *panelHandle);

// Integer value of a control (ring item, toggle, LED); 0 if it has none.
int ctrlValue(int panel, int control);

// A list with one row per port beside a port selector; both name the port
// whose settings the panel's selectors show (showPort fills those).
struct PortListControls {
  int list;
  int portSelector;
  void (*showPort)(int panel, int port);
};
// The user moved the list selection: the port selector and settings follow.
void showListedPort(int panel, const PortListControls &controls);
// The user chose a port in the selector: the settings and the list follow.
void showChosenPort(int panel, const PortListControls &controls);

// The port a list's selected row stands for, or -1 when no row (or a row
// outside the six ports) is selected.
int selectedPortRow(int panel, int portList);

// Register sources and port clock sources share their codes: immediate and
// none take no polarity.
static_assert(MORVEK_REG_IMM == MORVEK_CLOCK_IMM && MORVEK_REG_NONE == MORVEK_CLOCK_NONE);
inline bool sourceHasNoPolarity(int source) { return source == MORVEK_CLOCK_IMM || source == MORVEK_CLOCK_NONE; }

// List words. A code outside a table shows as "?".
const char *sourceWord(int source);  // "Immediate", "Trigin", "Global", "None", "External"
// "   -  " for a source without polarity, else "Normal" (0) or "Inverted".
const char *polarityWord(int source, int polarity);
