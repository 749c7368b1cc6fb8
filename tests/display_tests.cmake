# The toolkit tests (tests/platform/gtk_*_test.cpp, tests/shell/desktop/*_test.cpp) run each program
# under a virtual X server, with a private session bus for the tray (AppIndicator speaks D-Bus).
# One at a time: parallel xvfb-run -a starts can race for the same display number. A test that
# skips inside shows as skipped, so scripts/test can refuse a CI run that skipped anything.
find_program(QUORVEL_XVFB_RUN xvfb-run REQUIRED)
find_program(QUORVEL_DBUS_RUN_SESSION dbus-run-session REQUIRED)

foreach(target ${QUORVEL_DISPLAY_TESTS})
  add_test(NAME ${target}_xvfb
           COMMAND ${QUORVEL_XVFB_RUN} -a -s "-screen 0 1280x800x24"
                   ${QUORVEL_DBUS_RUN_SESSION} -- $<TARGET_FILE:${target}>)
  # No accessibility bus, desktop portal or GVfs daemons: none belongs under the virtual display.
  set_tests_properties(${target}_xvfb PROPERTIES
                       ENVIRONMENT "${QUORVEL_TEST_ENV};NO_AT_BRIDGE=1;GTK_USE_PORTAL=0;GIO_USE_VFS=local"
                       RESOURCE_LOCK quorvel_xvfb
                       SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                       TIMEOUT 120
                       LABELS "gtk;xvfb")
endforeach()
