# The front end, compressed with brotli at build time into a read-only table in the executable
# (library noxar_assets). Takes frontend/dist when the front end has been built, else the
# placeholder page.

file(GLOB_RECURSE noxar_dist_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frontend/dist/*)
if(noxar_dist_files)
  set(NOXAR_ASSET_SOURCE_DIR ${CMAKE_SOURCE_DIR}/frontend/dist)
  set(noxar_asset_files ${noxar_dist_files})
else()
  set(NOXAR_ASSET_SOURCE_DIR ${CMAKE_SOURCE_DIR}/src/shell/placeholder)
  file(GLOB_RECURSE noxar_asset_files CONFIGURE_DEPENDS ${NOXAR_ASSET_SOURCE_DIR}/*)
endif()

add_executable(noxar_assetgen ${CMAKE_SOURCE_DIR}/src/shell/assetgen/assetgen.cpp)
target_link_libraries(noxar_assetgen PRIVATE PkgConfig::BROTLI)

set(noxar_assets_cpp ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_command(
  OUTPUT ${noxar_assets_cpp}
  COMMAND noxar_assetgen ${NOXAR_ASSET_SOURCE_DIR} ${noxar_assets_cpp}
  DEPENDS noxar_assetgen ${noxar_asset_files}
  COMMENT "Compressing the front end assets"
  VERBATIM)

add_library(noxar_assets STATIC ${noxar_assets_cpp})
target_include_directories(noxar_assets PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(noxar_assets PUBLIC noxar_shell)
# Tests compare the table with the folder it was made from.
target_compile_definitions(noxar_assets INTERFACE NOXAR_ASSET_SOURCE_DIR="${NOXAR_ASSET_SOURCE_DIR}")
