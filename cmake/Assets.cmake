# The front end: frontend/ is built with Vite into the build folder, then compressed with brotli
# into a read-only table in the executable (library noxar_assets). With the tests, a second build
# of the same sources, whose service addresses point at loopback fakes, goes into
# noxar-launcher-e2e for the end-to-end journeys.

set(NOXAR_FRONTEND_DIR ${CMAKE_SOURCE_DIR}/frontend)
find_program(NOXAR_NPM npm)
if(NOT NOXAR_NPM)
  message(FATAL_ERROR "npm is needed to build the front end (scripts/setup installs it)")
endif()

# The page's build takes the project's version; package.json's, which npm's own runs (the tests,
# the dev server) fall back to, must be the same.
file(READ ${NOXAR_FRONTEND_DIR}/package.json noxar_package_json)
string(JSON noxar_package_version GET "${noxar_package_json}" version)
if(NOT noxar_package_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "frontend/package.json has version ${noxar_package_version}, "
                      "the project ${PROJECT_VERSION}: set both")
endif()

file(GLOB_RECURSE noxar_frontend_sources CONFIGURE_DEPENDS
  ${NOXAR_FRONTEND_DIR}/src/* ${NOXAR_FRONTEND_DIR}/scripts/*)
list(APPEND noxar_frontend_sources
  ${NOXAR_FRONTEND_DIR}/index.html ${NOXAR_FRONTEND_DIR}/vite.config.ts
  ${NOXAR_FRONTEND_DIR}/package.json ${NOXAR_FRONTEND_DIR}/tsconfig.json)

# The packages of the lock file, unless scripts/setup installed them already.
set(noxar_node_modules ${NOXAR_FRONTEND_DIR}/node_modules/.package-lock.json)
add_custom_command(
  OUTPUT ${noxar_node_modules}
  COMMAND ${CMAKE_COMMAND} -DDIR=${NOXAR_FRONTEND_DIR} -DNPM=${NOXAR_NPM}
          -P ${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake
  WORKING_DIRECTORY ${NOXAR_FRONTEND_DIR}
  DEPENDS ${NOXAR_FRONTEND_DIR}/package-lock.json
  COMMENT "Installing the front end's npm packages"
  VERBATIM)

add_executable(noxar_assetgen ${CMAKE_SOURCE_DIR}/src/shell/assetgen/assetgen.cpp)
target_link_libraries(noxar_assetgen PRIVATE PkgConfig::BROTLI)

# noxar_frontend(<library> <folder name> [NAME=value ...]): builds the page with the given
# environment into ${CMAKE_BINARY_DIR}/frontend/<folder name> and embeds it as <library>.
function(noxar_frontend library folder)
  set(out ${CMAKE_BINARY_DIR}/frontend/${folder})
  set(stamp ${CMAKE_BINARY_DIR}/frontend/${folder}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E env NOXAR_FRONTEND_OUT_DIR=${out} NOXAR_VERSION=${PROJECT_VERSION}
            ${ARGN}
            ${NOXAR_NPM} run --silent build -- --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    WORKING_DIRECTORY ${NOXAR_FRONTEND_DIR}
    DEPENDS ${noxar_frontend_sources} ${noxar_node_modules}
    COMMENT "Building the front end (${folder})"
    VERBATIM)
  set(cpp ${CMAKE_BINARY_DIR}/generated/${library}.cpp)
  add_custom_command(
    OUTPUT ${cpp}
    COMMAND noxar_assetgen ${out} ${cpp}
    DEPENDS noxar_assetgen ${stamp}
    COMMENT "Compressing the front end assets (${folder})"
    VERBATIM)
  add_library(${library} STATIC ${cpp})
  target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${library} PUBLIC noxar_shell)
endfunction()

noxar_frontend(noxar_assets dist)

if(NOXAR_BUILD_TESTS)
  # The end-to-end page names its fake online service by a placeholder origin; the launcher built
  # on it takes the service's address from NOXAR_E2E_SERVICE at run time, so that each journey
  # starts its fake service on a free port.
  set(noxar_fake_service http://e2e-service.invalid)
  noxar_frontend(noxar_assets_e2e dist-e2e
    VITE_NOXAR_E2E=1
    VITE_NOXAR_API_HOST=${noxar_fake_service}
    VITE_NOXAR_COMMUNITY_SITE=${noxar_fake_service}/community
    VITE_NOXAR_COMMUNITY_SITE_NAME=community.test
    VITE_NOXAR_MANAGEMENT_SITE=${noxar_fake_service}/manage
    VITE_NOXAR_COMMUNITY_URL=${noxar_fake_service}/invite
    VITE_NOXAR_DOCS_URL=${noxar_fake_service}/docs
    VITE_NOXAR_GITHUB_API_HOST=${noxar_fake_service}/github-api
    VITE_NOXAR_UPDATE_HOST=${noxar_fake_service}/updates)
  # Its table gets its own name, so that the launcher built on it links beside noxar_assets.
  target_compile_definitions(noxar_assets_e2e PRIVATE embedded_assets=embedded_assets_e2e)
  add_executable(noxar-launcher-e2e ${CMAKE_SOURCE_DIR}/src/main/main.cpp)
  target_compile_definitions(noxar-launcher-e2e PRIVATE embedded_assets=embedded_assets_e2e
    NOXAR_E2E_SERVICE_VARIABLE="NOXAR_E2E_SERVICE")
  target_link_libraries(noxar-launcher-e2e PRIVATE noxar_assets_e2e noxar_app noxar_window)
endif()
