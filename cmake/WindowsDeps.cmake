# The third-party parts of the Windows build (mingw-w64), as the same targets
# the Linux build gets from find_package:
#   nlohmann_json::nlohmann_json, Boost::headers   header-only, from Debian
#   SQLite::SQLite3    Debian's sqlite3.h, linked to the restored e_sqlite3.dll
#   GTest::gtest, GTest::gmock, GTest::gtest_main  built from Debian's sources
# and WEBVIEW2_SDK_DIR, SQLITE_WIN_DLL for the window plugin and the bundle.
#
# Native packages come from NuGet (windows/natives/natives.csproj): restored
# by the .NET SDK's own client into the build folder at configure time, so
# nothing of them is committed. The project's intermediate files go to the
# build folder as well, never beside the project file.

# Self-contained executables: wine (and a user's machine) then needs no mingw
# runtime DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)

# The cross compiler does not search the build machine's headers, so the
# header-only libraries are put in the build tree: nlohmann/json and SQLite's
# two headers as copies, Boost (many files) as a link to Debian's folder.
set(ORLAVEX_HEADER_ONLY_DIR "${CMAKE_BINARY_DIR}/header-only")
find_path(NLOHMANN_JSON_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY "${NLOHMANN_JSON_INCLUDE}/nlohmann" DESTINATION "${ORLAVEX_HEADER_ONLY_DIR}")
find_path(SQLITE_HEADER_INCLUDE sqlite3.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY "${SQLITE_HEADER_INCLUDE}/sqlite3.h" "${SQLITE_HEADER_INCLUDE}/sqlite3ext.h"
     DESTINATION "${ORLAVEX_HEADER_ONLY_DIR}")
find_path(BOOST_INCLUDE boost/beast.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(ORLAVEX_BOOST_HEADERS_DIR "${CMAKE_BINARY_DIR}/boost-headers")
file(MAKE_DIRECTORY "${ORLAVEX_BOOST_HEADERS_DIR}")
file(CREATE_LINK "${BOOST_INCLUDE}/boost" "${ORLAVEX_BOOST_HEADERS_DIR}/boost" SYMBOLIC)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE "${ORLAVEX_HEADER_ONLY_DIR}")
add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${ORLAVEX_BOOST_HEADERS_DIR}")
# Asio's sockets.
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)

# --- NuGet ---------------------------------------------------------------------
find_program(DOTNET dotnet REQUIRED)
set(ORLAVEX_NATIVES_PROJECT "${CMAKE_SOURCE_DIR}/windows/natives/natives.csproj")
set(ORLAVEX_NUGET_PACKAGES_DIR "${CMAKE_BINARY_DIR}/nuget/packages")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORLAVEX_NATIVES_PROJECT}")
execute_process(
  COMMAND "${DOTNET}" restore "${ORLAVEX_NATIVES_PROJECT}" --nologo
          "-p:RestorePackagesPath=${ORLAVEX_NUGET_PACKAGES_DIR}"
          "-p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/nuget/obj/"
  RESULT_VARIABLE restore_status
  OUTPUT_VARIABLE restore_output
  ERROR_VARIABLE restore_output)
if(NOT restore_status EQUAL 0)
  message(FATAL_ERROR "dotnet restore of ${ORLAVEX_NATIVES_PROJECT} failed:\n${restore_output}")
endif()
# The project file is the one place that names the versions; the restored
# folders are found from it (NuGet lays packages out as <id, lower case>/<version>).
file(READ "${ORLAVEX_NATIVES_PROJECT}" natives_project)
function(orlavex_nuget_package_dir out id)
  string(REGEX MATCH "<PackageReference Include=\"${id}\" Version=\"([^\"]+)\"" found "${natives_project}")
  if(NOT found)
    message(FATAL_ERROR "${ORLAVEX_NATIVES_PROJECT} has no PackageReference of ${id} with a Version")
  endif()
  string(TOLOWER "${id}" folder)
  set(${out} "${ORLAVEX_NUGET_PACKAGES_DIR}/${folder}/${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
orlavex_nuget_package_dir(sqlite_package_dir SourceGear.sqlite3)
orlavex_nuget_package_dir(WEBVIEW2_SDK_DIR Microsoft.Web.WebView2)
set(SQLITE_WIN_DLL "${sqlite_package_dir}/runtimes/win-x64/native/e_sqlite3.dll")
foreach(restored "${SQLITE_WIN_DLL}" "${WEBVIEW2_SDK_DIR}/build/native/include/WebView2.h"
                 "${WEBVIEW2_SDK_DIR}/runtimes/win-x64/native/WebView2Loader.dll")
  if(NOT EXISTS "${restored}")
    message(FATAL_ERROR "The NuGet restore did not bring ${restored}")
  endif()
endforeach()

# --- SQLite ----------------------------------------------------------------------
# The DLL exports the sqlite3_* functions by name; mingw's linker takes the DLL
# itself as the import library. As an imported shared library it is one of
# the runtime DLLs of whatever links it: copied beside those executables
# (orlavex_copy_runtime_dlls) and installed into the bundle from the target.
add_library(SQLite::SQLite3 SHARED IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES
  IMPORTED_LOCATION "${SQLITE_WIN_DLL}"
  IMPORTED_IMPLIB "${SQLITE_WIN_DLL}")
target_include_directories(SQLite::SQLite3 SYSTEM INTERFACE "${ORLAVEX_HEADER_ONLY_DIR}")

# Puts the DLLs that `target` links, directly or through its libraries,
# beside its executable once built, so that it runs from the build folder.
function(orlavex_copy_runtime_dlls target)
  set(dlls "$<TARGET_RUNTIME_DLLS:${target}>")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E $<IF:$<BOOL:${dlls}>,copy_if_different,true> ${dlls} "$<TARGET_FILE_DIR:${target}>"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

# --- GoogleTest --------------------------------------------------------------------
# Built from Debian's sources with the same compiler.
if(ORLAVEX_BUILD_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  foreach(name gtest gmock gtest_main gmock_main)
    if(NOT TARGET GTest::${name})
      add_library(GTest::${name} ALIAS ${name})
    endif()
  endforeach()
endif()
