#pragma once
// For tests that need a display: display_tests.cmake runs their programs under a virtual X
// server; run by hand without a display they skip. The test thread is the toolkit's main thread.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

#include "platform/gtk/main_thread.hpp"

namespace quorvel::testing {

// True once GTK is initialised on this thread; false (test should skip) without a display.
inline bool init_gtk_for_test() {
  static const bool ready = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return false;
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  if (ready) platform::gtk::bind_main_thread();
  return ready;
}

#define QV_REQUIRE_DISPLAY()                                                                    \
  do {                                                                                          \
    if (!::quorvel::testing::init_gtk_for_test()) GTEST_SKIP() << "no display (DISPLAY unset)"; \
  } while (false)

// Turns the main loop until done() holds or 10 s pass; returns done().
template <class Done>
bool pump_main_loop_until(Done done) {
  const auto deadline = g_get_monotonic_time() + 10 * G_TIME_SPAN_SECOND;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace quorvel::testing
