# cmake -DDIR=<frontend> -DNPM=<npm> -P NpmCi.cmake: installs the lock file's packages unless
# scripts/setup already did (a fresh build folder would otherwise install them all again).
set(installed ${DIR}/node_modules/.package-lock.json)
if(NOT EXISTS ${installed} OR ${DIR}/package-lock.json IS_NEWER_THAN ${installed})
  execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR}
    COMMAND_ERROR_IS_FATAL ANY)
endif()
