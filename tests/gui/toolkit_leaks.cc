// Memory the GUI toolkit and the web engine keep for the life of the process (type caches,
// fonts, themes, the engine's globals): LeakSanitizer reports it at exit, but it is not the
// system's to free. Allocations made from the system's own code still count.
extern "C" const char* __lsan_default_suppressions() {  // NOLINT(bugprone-reserved-identifier)
  return "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libfontconfig.so\n"
         "leak:libfreetype.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libatk\n"
         "leak:libepoxy.so\n"
         "leak:libX11.so\n"
         "leak:libdbus-1.so\n";
}
