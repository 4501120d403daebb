# noxar_module(<name> DIR <folder> DEPS <targets...>)
# Builds every .cpp directly inside <folder> and in its linux/ sub-folder into the static
# library noxar_<name>; other sub-folders are modules of their own. A folder without sources
# yet gives an interface library, so dependants link before the code lands.
function(noxar_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/${M_DIR}/*.cpp ${CMAKE_SOURCE_DIR}/${M_DIR}/linux/*.cpp)
  set(target noxar_${name})
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${M_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${M_DEPS})
  endif()
endfunction()
