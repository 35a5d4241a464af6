// LeakSanitizer reads these at start-up in the AddressSanitizer build. Fontconfig keeps its font cache
// until the process ends and never frees it; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
