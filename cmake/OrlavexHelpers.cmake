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

# Declares one of our static libraries: its sources, the tree's root as the
# folder its headers are included from (every include names its library's
# folder), the libraries it stands on and our warnings. LINKS are public:
# a library's headers name what it stands on. WINDOWS_LINKS are added only
# in the Windows build.
function(orlavex_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LINKS;WINDOWS_LINKS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "orlavex_library(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${arg_LINKS})
  if(WIN32 AND arg_WINDOWS_LINKS)
    target_link_libraries(${name} PUBLIC ${arg_WINDOWS_LINKS})
  endif()
  orlavex_warnings(${name})
endfunction()
