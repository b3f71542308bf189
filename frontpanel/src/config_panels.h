// config_panels.h - what the configuration panels share: how a panel of the
// configuration stack is opened and closed, and the words and rows of the
// register and port lists.
#pragma once

// Loads panel `panelResourceId` as a child of `parent`, fixed in size and
// centred in its parent, into *panelHandle. false (and *panelHandle 0) when
// the resource cannot be loaded.
bool loadChildPanel(int parent, int panelResourceId, int *panelHandle);

// Shows a filled panel and then dims `parent`, so only the top of the stack
// can be operated. A panel that cannot be shown is discarded instead and the
// parent stays operable.
void showChildPanel(int *panelHandle, int parent);

// Discards a panel and clears its global handle, so nothing later names a
// discarded panel. Used after a failed fill, where the panel was never shown.
void discardChildPanel(int *panelHandle);

// Closing a configuration sub-panel (the panel whose button was pressed):
// discard it, clear its handle, give control back to the configuration panel.
void closeSubPanel(int panel, int *panelHandle);

// Integer value of a control (ring item, toggle, LED); 0 if it has none.
int ctrlValue(int panel, int control);

// The port a list's selected row stands for, or -1 when no row (or a row
// outside the six ports) is selected.
int selectedPortRow(int panel, int portList);

// Register sources and port clock sources share their codes: immediate (0)
// and none (3) take no polarity.
inline bool sourceHasNoPolarity(int source) { return source == 0 || source == 3; }

// List words. A code outside a table shows as "?".
const char *sourceWord(int source);  // "Immediate", "Trigin", "Global", "None", "External"
// "   -  " for a source without polarity, else "Normal" (0) or "Inverted".
const char *polarityWord(int source, int polarity);
