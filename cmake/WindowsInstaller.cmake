# The Windows setup program, orlavex-kurulum-<version>.exe, built on demand:
#
#   cmake --build <build> --target kurulum
#
# The target installs the bundle afresh into <build>/kurulum/bundle (so
# nothing of an earlier layout slips in; the programs stripped of their debug
# information, as in the Debian package), lists it file by file for the
# script (packaging/windows/bundle-files.cmake) and runs makensis; the setup
# program lands in <build>/kurulum. Include this file after every target the
# bundle installs is defined.
find_program(ORLAVEX_MAKENSIS makensis)
if(NOT ORLAVEX_MAKENSIS)
  message(STATUS "makensis not found (Debian package nsis): no target kurulum")
  return()
endif()

set(ORLAVEX_SETUP_DIR "${CMAKE_BINARY_DIR}/kurulum")
add_custom_target(kurulum
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${ORLAVEX_SETUP_DIR}/bundle"
  COMMAND "${CMAKE_COMMAND}" --install "${CMAKE_BINARY_DIR}" --prefix "${ORLAVEX_SETUP_DIR}/bundle"
          --config "$<CONFIG>" --strip
  COMMAND "${CMAKE_COMMAND}" "-DBUNDLE=${ORLAVEX_SETUP_DIR}/bundle"
          "-DOUT=${ORLAVEX_SETUP_DIR}/bundle-files.nsh"
          -P "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/bundle-files.cmake"
  COMMAND "${ORLAVEX_MAKENSIS}" -V2 -WX "-DBUNDLE_FILES=${ORLAVEX_SETUP_DIR}/bundle-files.nsh"
          "-DOUTDIR=${ORLAVEX_SETUP_DIR}" "${CMAKE_CURRENT_LIST_DIR}/../packaging/windows/orlavex.nsi"
  COMMENT "Windows setup program in ${ORLAVEX_SETUP_DIR}"
  VERBATIM)
# Whatever the install step copies has to be built first.
foreach(target orlavex orlavex-yedek orlavex-window-webview2 window_webview2 orlavex_frontend)
  if(TARGET ${target})
    add_dependencies(kurulum ${target})
  endif()
endforeach()

# The installer test (tests/windows/installer.sh) reads the text of the
# setup program's message box with this small program; built on demand.
add_executable(box_text EXCLUDE_FROM_ALL "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/box_text.c")
target_link_options(box_text PRIVATE -municode)
target_compile_options(box_text PRIVATE -Wall -Wextra -Werror)
