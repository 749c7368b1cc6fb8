# The toolkit tests (tests/platform/gtk_*_test.cpp) skip what needs a display when none is set.
# These entries run each of those programs once more under a virtual X server, with a private
# session bus for the tray (AppIndicator speaks D-Bus). One at a time: parallel xvfb-run -a
# starts can race for the same display number.
find_program(QUORVEL_XVFB_RUN xvfb-run)
find_program(QUORVEL_DBUS_RUN_SESSION dbus-run-session)
if(NOT QUORVEL_XVFB_RUN OR NOT QUORVEL_DBUS_RUN_SESSION)
  message(STATUS "xvfb-run or dbus-run-session not found: the toolkit tests run without a display only")
  return()
endif()

file(GLOB quorvel_gtk_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/platform/gtk_*_test.cpp)
foreach(src ${quorvel_gtk_tests})
  get_filename_component(stem ${src} NAME_WE)
  set(target qv_test_platform_${stem})
  if(NOT TARGET ${target})
    continue()
  endif()
  add_test(NAME ${target}_xvfb
           COMMAND ${QUORVEL_XVFB_RUN} -a -s "-screen 0 1280x800x24"
                   ${QUORVEL_DBUS_RUN_SESSION} -- $<TARGET_FILE:${target}>)
  # No accessibility bus, desktop portal or GVfs daemons: none belongs under the virtual display.
  set_tests_properties(${target}_xvfb PROPERTIES
                       ENVIRONMENT "${QUORVEL_TEST_ENV};NO_AT_BRIDGE=1;GTK_USE_PORTAL=0;GIO_USE_VFS=local"
                       RESOURCE_LOCK quorvel_xvfb
                       TIMEOUT 90
                       LABELS "gtk;xvfb")
endforeach()
