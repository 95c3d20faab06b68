# cmake -DNPM=<npm> -DDIR=<frontend folder> -DSTEP=ci|build -DSTAMP=<file> -P build-frontend.cmake
# One step of the page's build; any failure ends the build with the reason.
if(STEP STREQUAL "ci")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --prefer-offline
                  WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${DIR} (${result}); the page cannot be built. "
                        "Check the network or the npm registry settings and build again.")
  endif()
elseif(STEP STREQUAL "build")
  # A failed build must not leave the previous page behind to be served or
  # shipped as if it were current.
  file(REMOVE_RECURSE "${DIR}/dist")
  execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${DIR}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${DIR}/dist/index.html")
    file(REMOVE_RECURSE "${DIR}/dist")
    message(FATAL_ERROR "npm run build failed in ${DIR} (${result}); frontend/dist was removed.")
  endif()
else()
  message(FATAL_ERROR "unknown STEP \"${STEP}\"")
endif()
file(TOUCH "${STAMP}")
