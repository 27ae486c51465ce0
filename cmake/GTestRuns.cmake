# Wine can end a process that crashed on a worker thread with exit code 0, so
# a GoogleTest run passes only when it reached its summary; a report of Wine's
# heap checks fails it too.
function(vellic_gtest_checks)
  set_tests_properties(${ARGN} PROPERTIES
    PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [1-9]"
    FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]|:heap:|wine: Unhandled")
endfunction()
