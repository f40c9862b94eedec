# sl_add_unit_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [ON_DISPLAY])
# A GoogleTest program: run natively, or in the win64 configuration under Wine, where
# text-mode files, printf and strtof behave as the game's process sees them. ON_DISPLAY: under
# Wine the program gets a private Xvfb display and prefix copy, for tests that make windows.
# Under ctest a test that skips itself fails unless it says why it cannot run on that machine
# (tests/unit/support/skip.h).
add_library(sl_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/unit/support/skip_rule_main.cpp)
target_include_directories(sl_test_main PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(sl_test_main PUBLIC gtest)
set_target_properties(sl_test_main PROPERTIES EXCLUDE_FROM_ALL ON)

# GoogleTest's and GoogleMock's headers, parsed once per configuration and shared by every
# test program (about 2.5 s of each test file's compile under the sanitizers). A program whose
# flags differ from these gets no benefit but still builds: the compiler then reads the headers.
add_library(sl_test_pch OBJECT ${PROJECT_SOURCE_DIR}/tests/unit/support/pch.cpp)
target_link_libraries(sl_test_pch PRIVATE gmock gtest)
target_include_directories(sl_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(sl_test_pch PRIVATE SL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_compile_options(sl_test_pch PRIVATE ${SL_TEST_OPTIMIZE})
target_precompile_headers(sl_test_pch PRIVATE
  <gmock/gmock.h> <gtest/gtest.h> <algorithm> <functional> <map> <memory> <set> <string>
  <vector>)

# A test program that runs away is ended rather than holding the suite: a unit test program
# takes seconds, under Wine on a loaded machine a minute or two.
set(SL_UNIT_TEST_TIMEOUT 300)

function(sl_add_unit_test)
  cmake_parse_arguments(T "ON_DISPLAY" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} gmock sl_test_main)
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${T_NAME} PRIVATE SL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(${T_NAME} REUSE_FROM sl_test_pch)
  target_compile_options(${T_NAME} PRIVATE ${SL_TEST_OPTIMIZE})
  if(WIN32 AND T_ON_DISPLAY)
    add_test(NAME wine.${T_NAME}
      COMMAND ${Python3_EXECUTABLE} -B ${PROJECT_SOURCE_DIR}/tests/composite/run_on_display.py ${SL_WINEPREFIX}
              ${CMAKE_CURRENT_BINARY_DIR}/work_${T_NAME} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(wine.${T_NAME} PROPERTIES FIXTURES_REQUIRED wineprefix LABELS wine)
    set(test wine.${T_NAME})
  elseif(WIN32)
    add_test(NAME wine.${T_NAME} COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-run.sh ${SL_WINEPREFIX} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(wine.${T_NAME} PROPERTIES FIXTURES_REQUIRED wineprefix LABELS wine)
    set(test wine.${T_NAME})
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS native)
    set(test ${T_NAME})
  endif()
  set_tests_properties(${test} PROPERTIES TIMEOUT ${SL_UNIT_TEST_TIMEOUT} ENVIRONMENT SL_CTEST=1)
endfunction()

if(WIN32)
  add_test(NAME wine.prefix COMMAND ${PROJECT_SOURCE_DIR}/tools/wine-prefix.sh ${SL_WINEPREFIX})
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wineprefix LABELS wine TIMEOUT 300)
endif()
