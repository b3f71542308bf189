// Leak checker suppressions for sanitizer builds of ardwin-readme-check:
// fontconfig's allocations and the panel resource the toolkit registers with
// Qt live as long as the process (the toolkit registers each resource file
// once and keeps it); neither is a leak of this program.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\nleak:QResource::registerResource\n"; }
