# One precompiled header of the heavy system headers (the standard library, nlohmann json) shared
# by every library; for CI, which builds once from scratch (it defeats ccache).
option(NOXAR_PCH "Precompiled headers for the heavy system headers" OFF)

# noxar_module(<name> DIR <folder> DEPS <targets...>)
# Builds every .cpp directly inside <folder> and in its linux/ sub-folder into the static
# library noxar_<name>; other sub-folders are modules of their own.
function(noxar_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${M_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${M_DIR}/linux/*.cpp)
  set(target noxar_${name})
  # Every library's folder and the libraries it names, for the test of the layering rules.
  list(JOIN M_DEPS "," deps_text)
  set_property(GLOBAL APPEND PROPERTY NOXAR_MODULES "noxar_${name} ${M_DIR} ${deps_text}")
  if(NOT sources)
    message(FATAL_ERROR "noxar_module(${name}): no sources in ${M_DIR}")
  endif()
  if(NOXAR_PCH AND NOT TARGET noxar_pch)
    # Made with the first library, so that it has the same compile options as all of them.
    if(NOT EXISTS ${CMAKE_BINARY_DIR}/generated/noxar_pch.cpp)
      file(WRITE ${CMAKE_BINARY_DIR}/generated/noxar_pch.cpp "")
    endif()
    add_library(noxar_pch STATIC ${CMAKE_BINARY_DIR}/generated/noxar_pch.cpp)
    target_link_libraries(noxar_pch PUBLIC nlohmann_json::nlohmann_json)
    target_precompile_headers(noxar_pch PRIVATE
      <nlohmann/json.hpp>
      <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream>
      <functional> <map> <memory> <mutex> <optional> <set> <span> <sstream> <string>
      <string_view> <system_error> <thread> <tuple> <variant> <vector>)
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  if(NOXAR_PCH)
    target_precompile_headers(${target} REUSE_FROM noxar_pch)
  endif()
endfunction()

# Writes the libraries recorded by noxar_module, one a line: "<library> <folder> <dep>,<dep>...".
function(noxar_write_module_table file)
  get_property(modules GLOBAL PROPERTY NOXAR_MODULES)
  list(JOIN modules "\n" text)
  file(GENERATE OUTPUT ${file} CONTENT "${text}\n")
endfunction()
