# The Windows tests run under Wine in the prefix's session (an X server and a
# persistent Wine server, tools/wine-env.sh), which a fixture of the build's
# own enters before the first and leaves after the last. So every way of
# running them starts Wine itself: a preset, a single `ctest -R`, or
# tools/test.sh. Without it, the dialog tests have no screen, and the first
# test in a fresh prefix starts Wine's background processes on CTest's output
# pipe, which they may hold open until the test's timeout.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  # One token a build folder: the builds that share a prefix share its session.
  string(MAKE_C_IDENTIFIER "ctest${CMAKE_BINARY_DIR}" vellic_session_token)
  add_test(NAME wine_session_enter
    COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-session.sh enter ${vellic_session_token})
  add_test(NAME wine_session_leave
    COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-session.sh leave ${vellic_session_token})
  set_tests_properties(wine_session_enter PROPERTIES FIXTURES_SETUP wine_session TIMEOUT 300)
  set_tests_properties(wine_session_leave PROPERTIES FIXTURES_CLEANUP wine_session TIMEOUT 60)
endif()

# Called at the end of a folder's list file: each of its tests needs the session.
function(vellic_wine_tests)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    return()
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY FIXTURES_REQUIRED wine_session)
  endif()
endfunction()
