# Collects the .cpp files of a folder for this platform: *_win.cpp only on
# Windows, *_posix.cpp everywhere else.
function(orlavex_platform_sources out dir)
  if(ARGN STREQUAL "RECURSE")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS "${dir}/*.cpp")
  else()
    file(GLOB files CONFIGURE_DEPENDS "${dir}/*.cpp")
  endif()
  if(WIN32)
    list(FILTER files EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER files EXCLUDE REGEX "_win\\.cpp$")
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Our own code builds without warnings.
function(orlavex_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
  else()
    # GCC 12 reports false -Wrestrict positives inside libstdc++ string code.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
      $<$<CXX_COMPILER_ID:Clang>:-Wthread-safety>)
  endif()
endfunction()

# A plugin whose dependency is missing is left out with a warning, and the
# launcher and the tests then report it missing; with ORLAVEX_REQUIRE_PLUGINS
# (the test command sets it) the configure step fails instead, so that its
# tests cannot pass by skipping. The caller returns after this.
function(orlavex_plugin_unavailable plugin reason)
  if(ORLAVEX_REQUIRE_PLUGINS)
    message(FATAL_ERROR "${plugin} cannot be built: ${reason} (ORLAVEX_REQUIRE_PLUGINS is ON)")
  endif()
  message(WARNING "${plugin} is not built: ${reason}; the launcher and its tests will report it missing.")
endfunction()
