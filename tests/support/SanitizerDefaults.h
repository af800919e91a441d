#pragma once

// The sanitizers' options for every test program, read by the sanitizer
// runtimes at start (included once, by the test mains). Builds without a
// sanitizer never call them.

extern "C" const char* __asan_default_options() { return "detect_leaks=1"; }

extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1"; }

// Leaks inside the fonts stack that Qt loads; never our own code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" const char* __tsan_default_options() {
  return "halt_on_error=1 second_deadlock_stack=1";
}

// What Debian's Qt and GLib, which are not built for ThreadSanitizer, do
// inside themselves (their own wake-ups and queues, under their own locks) is
// not seen as synchronised: calls made from inside them are left alone. Our
// own code is checked in full.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so.6\n"
         "called_from_lib:libglib-2.0.so.0\n";
}
