# cmake -DDIR=<frontend> -DNPM=<npm> -P NpmCi.cmake: installs the lock file's packages unless the
# ones in node_modules were installed from a lock file with the same bytes. scripts/setup and the
# build both ask here, so a set-up machine starts offline and rebuilds no asset for an unchanged lock.
set(lock ${DIR}/package-lock.json)
# npm's own record of what it installed; the front end's build depends on it.
set(installed ${DIR}/node_modules/.package-lock.json)
set(stamp ${DIR}/node_modules/.noxar-lock.sha256)

file(SHA256 ${lock} wanted)
set(had "")
if(EXISTS ${stamp})
  file(READ ${stamp} had)
  string(STRIP "${had}" had)
endif()

if(EXISTS ${installed} AND had STREQUAL wanted)
  # Same bytes under a newer time (a checkout, a copy): settle the build's rule once, install nothing.
  if(${lock} IS_NEWER_THAN ${installed})
    file(TOUCH_NOCREATE ${installed})
  endif()
  return()
endif()

# A failed or partial install leaves no stamp, so the next start installs again.
file(REMOVE ${stamp})
execute_process(COMMAND ${NPM} ci --no-audit --no-fund WORKING_DIRECTORY ${DIR}
  COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${stamp} "${wanted}\n")
