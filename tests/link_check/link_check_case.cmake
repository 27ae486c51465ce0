# One run of the plug-in's link check on a map, beside a stand-in plug-in file:
#   cmake -DPYTHON=<python3> -DCHECK=<plugin_link_check.py> -DMAP=<file> -DSCRATCH=<dir>
#         -DOUTCOME=refused|passed -P link_check_case.cmake
# The check's own output passes through for the test's expected message; a
# refusal must fail the run and delete the file, a pass must keep it.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(plugin "${SCRATCH}/vellic.sph")
file(WRITE "${plugin}" "MZ")
execute_process(
  COMMAND ${PYTHON} ${CHECK} ${MAP} ${plugin}
  RESULT_VARIABLE result)
if(OUTCOME STREQUAL "refused")
  if(result EQUAL 0)
    message(FATAL_ERROR "link check case: ${MAP} was passed")
  endif()
  if(EXISTS "${plugin}")
    message(FATAL_ERROR "link check case: the refused plug-in file was kept")
  endif()
elseif(NOT result EQUAL 0)
  message(FATAL_ERROR "link check case: ${MAP} was refused")
elseif(NOT EXISTS "${plugin}")
  message(FATAL_ERROR "link check case: the passed plug-in file was deleted")
endif()
