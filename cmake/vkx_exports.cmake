# vkx_check_exports(<target> <name>=<ordinal>...)
#   After each link, checks with the cross binutils that the module exports
#   each name, undecorated, under its ordinal; the build fails otherwise.
#   Works for the 32-bit forms too, which this machine cannot run.
#
# Run as a script (cmake -P) it does the check itself:
#   -DOBJDUMP=<objdump> -DMODULE=<file> -DEXPORTS=<name>=<ordinal>;...
if(CMAKE_SCRIPT_MODE_FILE)
  execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${OBJDUMP} -p ${MODULE} failed")
  endif()
  # The name table's lines: "[index] name", where the ordinal is the index
  # plus the table's ordinal base.
  if(NOT dump MATCHES "Ordinal Base ([0-9]+)")
    message(FATAL_ERROR "${MODULE} has no export table")
  endif()
  set(base ${CMAKE_MATCH_1})
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${dump}")
  set(lines "${CMAKE_MATCH_1}")
  foreach(pair ${EXPORTS})
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 ordinal)
    math(EXPR index "${ordinal} - ${base}")
    if(NOT lines MATCHES "\\[ *${index}\\] ${name}\n")
      message(FATAL_ERROR "${MODULE} does not export ${name} as ordinal ${ordinal}:\n${lines}")
    endif()
  endforeach()
  return()
endif()

set(VKX_EXPORTS_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(vkx_check_exports target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DMODULE=$<TARGET_FILE:${target}>
            "-DEXPORTS=${ARGN}" -P ${VKX_EXPORTS_SCRIPT}
    COMMENT "Checking the exports of ${target}"
    VERBATIM)
endfunction()
