# Strict warnings for our own targets only; JUCE's sources are compiled without them.
function(vqm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wno-missing-field-initializers)
endfunction()

# vqm_library(name SOURCES ... LIBS ...)
# A static library of the given sources; its folder is the include folder of
# everything that links it.
function(vqm_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${L_LIBS})
  vqm_warnings(${name})
endfunction()

# One GoogleTest executable; every test case becomes a CTest test, labelled
# with the executable's name (a build of a few targets runs their tests with
# ctest -L). SERIAL: its tests run alone, with no other test beside them
# (tests that measure how a cost grows).
function(vqm_add_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  vqm_warnings(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set(serial)
  if(T_SERIAL)
    set(serial RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 900 LABELS ${name} ${serial})
endfunction()
