# The Debian package: the install folder (bundle) under /opt/orlavex, a link
# on the PATH, the menu entry, icons and AppStream metadata. Built with
#   cmake -S . -B build-deb -DORLAVEX_DEB=ON && cmake --build build-deb --target package
set(ORLAVEX_DEB_PREFIX /opt/orlavex)
set(ORLAVEX_WM_CLASS "orlavex" CACHE STRING "The window's WM_CLASS, which the menu entry names")

# /usr/bin/orlavex points into the bundle; the program follows the link back
# to its own folder, where the bundle marker sits.
# The restore tool is named in the recovery hints, so it is on the PATH too.
foreach(program orlavex orlavex-yedek)
  file(CREATE_LINK "${ORLAVEX_DEB_PREFIX}/${program}" "${CMAKE_BINARY_DIR}/usr-bin-${program}" SYMBOLIC)
  install(FILES "${CMAKE_BINARY_DIR}/usr-bin-${program}" DESTINATION /usr/bin RENAME ${program})
endforeach()

configure_file(packaging/linux/orlavex.desktop "${CMAKE_BINARY_DIR}/orlavex.desktop" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/orlavex.desktop" DESTINATION /usr/share/applications)
configure_file(packaging/linux/org.orlavex.Orlavex.metainfo.xml
               "${CMAKE_BINARY_DIR}/org.orlavex.Orlavex.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/org.orlavex.Orlavex.metainfo.xml" DESTINATION /usr/share/metainfo)

# Menu icons from the same artwork as orlavex.ico.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
file(GLOB ORLAVEX_ICON_SVG "${CMAKE_SOURCE_DIR}/packaging/*.svg")
list(GET ORLAVEX_ICON_SVG 0 ORLAVEX_ICON_SVG)
set(icon_outputs)
foreach(size 16 24 32 48 64 128 256)
  set(png "${CMAKE_BINARY_DIR}/icons/${size}x${size}/orlavex.png")
  add_custom_command(OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/icons/${size}x${size}"
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${ORLAVEX_ICON_SVG}"
    DEPENDS "${ORLAVEX_ICON_SVG}" VERBATIM)
  list(APPEND icon_outputs "${png}")
  install(FILES "${png}" DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${ORLAVEX_ICON_SVG}" DESTINATION /usr/share/icons/hicolor/scalable/apps RENAME orlavex.svg)
add_custom_target(orlavex_icons ALL DEPENDS ${icon_outputs})

# Debian's documentation files: copyright, a compressed changelog, and the
# override for the bundle living under /opt.
set(ORLAVEX_DEB_VERSION "${ORLAVEX_VERSION}-1")
configure_file(packaging/debian/changelog "${CMAKE_BINARY_DIR}/debian/changelog" @ONLY)
add_custom_command(OUTPUT "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
  COMMAND gzip -9nc "${CMAKE_BINARY_DIR}/debian/changelog" > "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
  DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog")
add_custom_target(orlavex_deb_docs ALL DEPENDS "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz")
install(FILES packaging/debian/copyright "${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz"
        DESTINATION /usr/share/doc/orlavex)
install(FILES packaging/debian/lintian-overrides DESTINATION /usr/share/lintian/overrides RENAME orlavex)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orlavex)
set(CPACK_PACKAGE_VERSION "${ORLAVEX_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${ORLAVEX_DEB_PREFIX}")
set(CPACK_PACKAGE_CONTACT "Orlavex geliştiricileri <destek@orlavex.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "school discipline records desktop application")
# CPack puts the summary on the first line itself; this is the long text.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Orlavex keeps a school's discipline records on one computer. Before its\n window opens it checks the data, takes encrypted daily backups and serves\n the records application only to its own window.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Error boxes go through zenity when there is no console.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "zenity")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
