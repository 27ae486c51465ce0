# A test's set-up steps and the test itself as one run: the commands given
# after each "--", in turn, stopping at the first that fails. A set-up step
# run as a test of its own would pass whatever the plug-in does.
#   cmake -P SetUpThenRun.cmake -- step... -- step... -- test...
function(run_step)
  list(LENGTH ARGN words)
  if(words EQUAL 0)
    return()
  endif()
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result STREQUAL "0")
    message(FATAL_ERROR "failed (${result}): ${ARGN}")
  endif()
endfunction()

set(command "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  if(CMAKE_ARGV${i} STREQUAL "--")
    run_step(${command})
    set(command "")
  else()
    list(APPEND command "${CMAKE_ARGV${i}}")
  endif()
endforeach()
run_step(${command})
