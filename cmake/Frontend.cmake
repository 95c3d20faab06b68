# The page: built with npm from frontend/ into frontend/dist, the folder the
# backend serves and the bundle ships. The build never falls back to an older
# dist: no npm, or a failed build, stops the build here with a message.
find_program(ORLAVEX_NPM npm)
if(NOT ORLAVEX_NPM)
  message(FATAL_ERROR "npm not found: the page (frontend/) is built with npm. "
                      "Install nodejs and npm (scripts/install-deps.sh does so) and configure again.")
endif()

set(ORLAVEX_FRONTEND_DIR "${CMAKE_CURRENT_SOURCE_DIR}/frontend")
file(GLOB_RECURSE ORLAVEX_FRONTEND_SOURCES CONFIGURE_DEPENDS "${ORLAVEX_FRONTEND_DIR}/src/*")
list(APPEND ORLAVEX_FRONTEND_SOURCES "${ORLAVEX_FRONTEND_DIR}/index.html")

# npm ci runs when the lock file changes. Its stamp lives in node_modules,
# so every build folder of this source tree shares one install.
set(ORLAVEX_NPM_STAMP "${ORLAVEX_FRONTEND_DIR}/node_modules/.orlavex-npm-ci")
add_custom_command(
  OUTPUT "${ORLAVEX_NPM_STAMP}"
  COMMAND "${CMAKE_COMMAND}" -DNPM=${ORLAVEX_NPM} -DDIR=${ORLAVEX_FRONTEND_DIR} -DSTEP=ci
          -DSTAMP=${ORLAVEX_NPM_STAMP} -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/build-frontend.cmake"
  DEPENDS "${ORLAVEX_FRONTEND_DIR}/package.json" "${ORLAVEX_FRONTEND_DIR}/package-lock.json"
  COMMENT "npm ci (frontend)"
  VERBATIM)

set(ORLAVEX_FRONTEND_STAMP "${CMAKE_BINARY_DIR}/frontend-built.stamp")
add_custom_command(
  OUTPUT "${ORLAVEX_FRONTEND_STAMP}" "${ORLAVEX_FRONTEND_DIR}/dist/index.html"
  COMMAND "${CMAKE_COMMAND}" -DNPM=${ORLAVEX_NPM} -DDIR=${ORLAVEX_FRONTEND_DIR} -DSTEP=build
          -DSTAMP=${ORLAVEX_FRONTEND_STAMP} -P "${CMAKE_CURRENT_SOURCE_DIR}/cmake/build-frontend.cmake"
  DEPENDS "${ORLAVEX_NPM_STAMP}" ${ORLAVEX_FRONTEND_SOURCES} "${ORLAVEX_FRONTEND_DIR}/vite.config.js"
  COMMENT "npm run build (frontend -> frontend/dist)"
  VERBATIM)
add_custom_target(orlavex_frontend ALL DEPENDS "${ORLAVEX_FRONTEND_STAMP}")
