# Writes the NSIS include that lists the bundle file by file:
#   cmake -DBUNDLE=<installed bundle> -DOUT=<file.nsh> -P bundle-files.cmake
#
# The setup program installs exactly these files, and the uninstaller
# deletes exactly these files and then only the folders that are left empty.
# A list rather than a recursive delete, because a user may point the setup
# program at a folder that holds other things too (even the data folder);
# whatever the setup program did not put there stays.
#
# The version comes from the bundle's own VERSION file, so the setup
# program can never name a version other than the one it carries.
cmake_minimum_required(VERSION 3.20)
foreach(var BUNDLE OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "bundle-files.cmake: -D${var}=... is required")
  endif()
endforeach()
if(NOT EXISTS "${BUNDLE}/orlavex.exe" OR NOT EXISTS "${BUNDLE}/.orlavex-bundle")
  message(FATAL_ERROR "${BUNDLE} is not an installed Windows bundle (orlavex.exe and .orlavex-bundle are missing)")
endif()

file(READ "${BUNDLE}/VERSION" version)
string(STRIP "${version}" version)
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)([-+.][0-9A-Za-z.+-]*)?$")
  message(FATAL_ERROR "VERSION in ${BUNDLE} is not a version: '${version}'")
endif()
set(numeric "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0")

# NSIS reads "$" as the start of a variable and '"' as the end of the text.
function(nsis_quote out text)
  string(REPLACE "$" "$$" text "${text}")
  string(REPLACE "\"" "$\\\"" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${BUNDLE}" "${BUNDLE}/*")
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${BUNDLE}" "${BUNDLE}/*")
set(dirs "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${BUNDLE}/${entry}")
    list(APPEND dirs "${entry}")
  endif()
endforeach()
list(SORT files)
list(SORT dirs)

# Empty folders of the bundle (a plugins folder with nothing in it yet) are
# made as well, so the installed folder is the bundle exactly.
set(install_lines "")
foreach(dir IN LISTS dirs)
  string(REPLACE "/" "\\" win_dir "${dir}")
  nsis_quote(win_dir "${win_dir}")
  string(APPEND install_lines "  CreateDirectory \"$INSTDIR\\${win_dir}\"\n")
endforeach()
set(delete_lines "")
set(total_bytes 0)
set(current_dir "-")
foreach(file IN LISTS files)
  get_filename_component(dir "${file}" DIRECTORY)
  if(NOT dir STREQUAL current_dir)
    string(REPLACE "/" "\\" win_dir "${dir}")
    nsis_quote(win_dir "${win_dir}")
    if(dir STREQUAL "")
      string(APPEND install_lines "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${win_dir}\"\n")
    endif()
    set(current_dir "${dir}")
  endif()
  nsis_quote(source "${BUNDLE}/${file}")
  string(APPEND install_lines "  File \"${source}\"\n")
  string(REPLACE "/" "\\" win_file "${file}")
  nsis_quote(win_file "${win_file}")
  string(APPEND delete_lines "  Delete \"$INSTDIR\\${win_file}\"\n")
  file(SIZE "${BUNDLE}/${file}" size)
  math(EXPR total_bytes "${total_bytes} + ${size}")
endforeach()

# Deepest folders first: in reverse order a folder comes before its parent.
list(REVERSE dirs)
foreach(dir IN LISTS dirs)
  string(REPLACE "/" "\\" win_dir "${dir}")
  nsis_quote(win_dir "${win_dir}")
  string(APPEND delete_lines "  RMDir \"$INSTDIR\\${win_dir}\"\n")
endforeach()
nsis_quote(bundle_quoted "${BUNDLE}")
math(EXPR total_kb "(${total_bytes} + 1023) / 1024")

file(WRITE "${OUT}.tmp" "; Generated from the installed bundle; do not edit.
!define BUNDLE_DIR \"${bundle_quoted}\"
!define VERSION \"${version}\"
!define VERSION_NUMERIC \"${numeric}\"
!define BUNDLE_SIZE_KB ${total_kb}

!macro BUNDLE_INSTALL
${install_lines}!macroend

!macro BUNDLE_UNINSTALL
${delete_lines}!macroend
")
file(RENAME "${OUT}.tmp" "${OUT}")
