# What a Windows program imports directly is loaded before any of its code runs, by a search that
# starts in the program's own folder, and the system's user-interface libraries load others in turn;
# on some systems those come from the program's folder too, where anyone may have left a library of
# that name (a Downloads folder). The programs import those libraries on first use instead, when the
# search is already restricted to the system folder (platform::RestrictLibrarySearch, the first thing
# main does).
#
#   selfpack_delay_imports(TARGET user32 shell32 ...)
#
# For each library, an import library that loads it at the first call is made from the toolchain's
# own (all the functions that one names) and linked ahead of the usual ones: every static library that
# calls them must come before it on the link line (the test of the programs' imports tells).
set(SELFPACK_DELAY_DEF_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/DelayImportDef.cmake)

function(selfpack_delay_imports target)
  find_program(SELFPACK_DLLTOOL NAMES ${MINGW_TRIPLE}-dlltool dlltool REQUIRED)
  # 32-bit import names carry their argument size ("MessageBoxW@16"); the library exports them
  # without it.
  set(kill_at)
  set(underscore OFF)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(kill_at --kill-at)
    set(underscore ON)
  endif()
  set(dir ${CMAKE_BINARY_DIR}/delay-imports)
  foreach(library IN LISTS ARGN)
    find_library(SELFPACK_IMPORTS_${library} NAMES lib${library}.a REQUIRED)
    set(def ${dir}/${library}.def)
    set(delayed ${dir}/lib${library}-delayed.a)
    if(NOT TARGET delay_imports_${library})
      add_custom_command(OUTPUT ${delayed}
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DIMPORTS=${SELFPACK_IMPORTS_${library}} -DLIBRARY=${library}
                -DUNDERSCORE=${underscore} -DDEF=${def} -P ${SELFPACK_DELAY_DEF_SCRIPT}
        COMMAND ${SELFPACK_DLLTOOL} ${kill_at} --input-def ${def} --output-delaylib ${delayed}
        DEPENDS ${SELFPACK_IMPORTS_${library}} ${SELFPACK_DELAY_DEF_SCRIPT}
        VERBATIM)
      add_custom_target(delay_imports_${library} DEPENDS ${delayed})
    endif()
    add_dependencies(${target} delay_imports_${library})
    target_link_libraries(${target} PRIVATE ${delayed})
  endforeach()
endfunction()
