# Debug information of the Windows programs and DLLs in a file of its own.
#
# A RelWithDebInfo build writes DWARF sections of many megabytes into each
# PE file. Windows' loader maps them as they are; wine reads every section
# of a PE file whose sections are not page-aligned in the file (mingw's
# are not) into memory at load, so each start of a program of this build
# paid for its debug information: about 150 ms of a 280 ms launch, and as
# much again in every test program run under wine. After each link the
# DWARF sections move to <file>.debug beside it, and the file keeps a
# .gnu_debuglink to it, which gdb follows. The installed bundle is stripped
# anyway (cmake --install --strip); the build folder's programs now start
# as the installed ones do. Included before the first target.
find_program(ORLAVEX_MINGW_OBJCOPY NAMES ${CMAKE_C_COMPILER_TARGET}-objcopy x86_64-w64-mingw32-objcopy REQUIRED)

# Part of each link rule, so that every program and DLL of every folder
# gets it, and a relink never leaves a file with its DWARF inside.
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$")
  set(split_debug " && \"${ORLAVEX_MINGW_OBJCOPY}\" --only-keep-debug <TARGET> <TARGET>.debug"
                  " && \"${ORLAVEX_MINGW_OBJCOPY}\" --strip-debug --add-gnu-debuglink=<TARGET>.debug <TARGET>")
  string(JOIN "" split_debug ${split_debug})
  foreach(language C CXX)
    foreach(rule LINK_EXECUTABLE CREATE_SHARED_LIBRARY CREATE_SHARED_MODULE)
      if(DEFINED CMAKE_${language}_${rule})
        string(APPEND CMAKE_${language}_${rule} "${split_debug}")
      endif()
    endforeach()
  endforeach()
endif()
