# Windows programs of our own, cross-compiled with Debian's mingw-w64: the launcher's helper in
# the game's Windows world, and the tests' Windows stand-ins. Their sources are C with the Windows
# API only; the sanitizer and warning flags of the Linux build are not theirs.
find_program(NOXAR_MINGW_CC x86_64-w64-mingw32-gcc)
find_program(NOXAR_MINGW_WINDRES x86_64-w64-mingw32-windres)

# noxar_mingw_program(<target> OUTPUT <file> SOURCES <files...> [SHARED] [LIBS <libs...>]
#                     [FLAGS <flags...>] [RESOURCES <.rc files...>])
function(noxar_mingw_program target)
  cmake_parse_arguments(W "SHARED" "OUTPUT" "SOURCES;LIBS;FLAGS;RESOURCES" ${ARGN})
  set(kind "")
  if(W_SHARED)
    set(kind -shared)
  endif()
  set(libs "")
  foreach(lib ${W_LIBS})
    list(APPEND libs -l${lib})
  endforeach()
  get_filename_component(out_dir ${W_OUTPUT} DIRECTORY)
  # A resource script (a version resource) is compiled to an object linked in with the sources.
  set(objects "")
  foreach(rc ${W_RESOURCES})
    get_filename_component(rc_name ${rc} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_${rc_name}.res.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${NOXAR_MINGW_WINDRES} ${rc} -O coff -o ${object}
      DEPENDS ${rc} VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${W_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${NOXAR_MINGW_CC} -std=c11 -O2 -Wall -Wextra -Werror -static-libgcc ${kind} ${W_FLAGS}
            ${W_SOURCES} ${objects} -o ${W_OUTPUT} ${libs}
    DEPENDS ${W_SOURCES} ${objects}
    COMMENT "Cross-compiling ${target} for Windows"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${W_OUTPUT})
endfunction()
