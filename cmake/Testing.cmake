# GoogleTest from Debian's sources, built with the project's compiler, and a
# helper that registers a test program with CTest (through Wine when cross-compiling).
set(UPSINFO_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${UPSINFO_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The main function of every test program (GoogleTest's own, made safe to end under Wine).
add_library(test_main STATIC ${CMAKE_SOURCE_DIR}/tests/support/TestMain.cpp)
target_link_libraries(test_main PUBLIC gmock)

# upsinfo_add_test(<name> SOURCES <files...> [LIBS <targets...>] [NO_MAIN]
#                  [PROPERTIES <test properties...>])
function(upsinfo_add_test name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE gmock ${ARG_LIBS})
  else()
    target_link_libraries(${name} PRIVATE test_main ${ARG_LIBS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()

# upsinfo_add_test_program(<name> SOURCES <files...> [LIBS <targets...>])
# A GoogleTest program whose cases the caller registers itself with add_test,
# for cases that need their own properties (fixtures, serial runs).
function(upsinfo_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE test_main ${ARG_LIBS})
endfunction()

# Windows shown at once by several processes can stall each other's activation under
# Wine, and so can a console allocated meanwhile: tests that show windows or allocate
# consoles take this lock, so that they run one at a time.
set(UPSINFO_DESKTOP_LOCK RESOURCE_LOCK desktop)

# upsinfo_add_nut_fixture(<fixture> <test name prefix> <folder> <.dev file>)
# Two private upsd servers with dummy-ups for the tests that require <fixture>:
# <folder>/live with its driver running and <folder>/stopped with its driver stopped;
# each folder's file "port" holds the server's port.
function(upsinfo_add_nut_fixture fixture prefix dir dev)
  set(nut_sim ${CMAKE_SOURCE_DIR}/scripts/nut-sim)
  add_test(NAME ${prefix}StartLive COMMAND ${nut_sim} start ${dir}/live ${dev})
  add_test(NAME ${prefix}StartStopped
           COMMAND bash -c "\"$0\" start \"$1\" \"$2\" && \"$0\" stop-driver \"$1\""
                   ${nut_sim} ${dir}/stopped ${dev})
  add_test(NAME ${prefix}Stop
           COMMAND bash -c "\"$0\" stop \"$1\"; \"$0\" stop \"$2\"" ${nut_sim} ${dir}/live
                   ${dir}/stopped)
  set_tests_properties(${prefix}StartLive ${prefix}StartStopped PROPERTIES
                       FIXTURES_SETUP ${fixture} TIMEOUT 60)
  set_tests_properties(${prefix}Stop PROPERTIES FIXTURES_CLEANUP ${fixture} TIMEOUT 60)
endfunction()
