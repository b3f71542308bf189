// Leak checker suppressions for sanitizer builds of the front panel's tests
// and tools: fontconfig keeps allocations for the life of the process (Qt's
// font database), which are no leaks of this program.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }
