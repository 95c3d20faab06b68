# The resource section of a Windows program: icon, manifest and version
# information (packaging/windows/program.rc.in), configured per program.
#
#   orlavex_windows_resources(<target> "<Turkish description>")
#
# The version is the project's, read from VERSION; a change to VERSION
# configures the build again (CMAKE_CONFIGURE_DEPENDS in the top level).
enable_language(RC)

function(orlavex_windows_resources target description)
  get_target_property(ORLAVEX_RC_NAME ${target} OUTPUT_NAME)
  if(NOT ORLAVEX_RC_NAME)
    set(ORLAVEX_RC_NAME "${target}")
  endif()
  set(ORLAVEX_RC_DESCRIPTION "${description}")
  set(ORLAVEX_RC_ICON "${PROJECT_SOURCE_DIR}/packaging/ikonlar/orlavex.ico")
  set(ORLAVEX_RC_MANIFEST "${PROJECT_SOURCE_DIR}/packaging/windows/orlavex.manifest")
  set(ORLAVEX_RC_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(rc "${CMAKE_BINARY_DIR}/resources/${target}.rc")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
  # windres reports no dependencies of its own; the icon and the manifest
  # are built into the object.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS "${ORLAVEX_RC_ICON};${ORLAVEX_RC_MANIFEST}")
endfunction()
