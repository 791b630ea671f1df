# Writes DEF, the module definition of the system library LIBRARY: every function its import library
# IMPORTS defines, as NM lists them (32-bit symbols, with UNDERSCORE set, carry a leading underscore
# that the definition leaves out). Run with cmake -P (see DelayImports.cmake).
execute_process(COMMAND ${NM} --defined-only --extern-only ${IMPORTS}
  OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} cannot list ${IMPORTS}")
endif()
string(TOUPPER ${LIBRARY} name)
set(text "LIBRARY ${name}.dll\nEXPORTS\n")
string(REPLACE "\n" ";" lines "${listing}")
set(functions)
foreach(line IN LISTS lines)
  # "<address> T <symbol>": the call thunk of a function.
  if(line MATCHES "^[0-9a-fA-F]+ T (.+)$")
    set(symbol ${CMAKE_MATCH_1})
    if(UNDERSCORE AND symbol MATCHES "^_(.+)$")
      set(symbol ${CMAKE_MATCH_1})
    endif()
    list(APPEND functions ${symbol})
  endif()
endforeach()
list(REMOVE_DUPLICATES functions)
list(JOIN functions "\n" body)
file(WRITE ${DEF} "${text}${body}\n")
