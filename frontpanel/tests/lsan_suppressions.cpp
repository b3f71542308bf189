// Leak checker suppressions for sanitizer builds of the front panel's tests
// and tools: fontconfig keeps allocations for the life of the process (Qt's
// font database), and so does libdbus for the D-Bus connection of Qt's xcb
// platform (the tests on a display): no leaks of this program.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }
