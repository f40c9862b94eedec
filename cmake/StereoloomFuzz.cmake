# sl_add_fuzz_target(NAME <name> SOURCES <files...> CORPUS <dir> [LIBS ...])
# The source defines LLVMFuzzerTestOneInput. With SL_FUZZ it becomes a libFuzzer program run
# for a bounded number of inputs; otherwise a replayer of the corpus files, run under ASan/UBSan.
# `fuzz_targets` builds the fuzz programs and only the libraries they link (./run builds the
# fuzz configuration through it, not the whole library).
if(NOT TARGET fuzz_targets)
  add_custom_target(fuzz_targets)
endif()
function(sl_add_fuzz_target)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(WIN32)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_include_directories(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  add_dependencies(fuzz_targets ${F_NAME})
  if(SL_FUZZ)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    # New inputs go to the first corpus folder: keep them in the build tree, not in the seeds.
    set(found ${CMAKE_CURRENT_BINARY_DIR}/found-${F_NAME})
    file(MAKE_DIRECTORY ${found})
    add_test(NAME fuzz.${F_NAME}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              $<TARGET_FILE:${F_NAME}> -runs=200000 -max_total_time=30 -max_len=8192 -timeout=10 ${found} ${F_CORPUS})
    # 30 s of fuzzing, then the leak check and the exit: far less than the bound.
    set_tests_properties(fuzz.${F_NAME} PROPERTIES TIMEOUT 300)
  else()
    target_sources(${F_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    add_test(NAME replay.${F_NAME} COMMAND ${F_NAME} ${F_CORPUS})
    set_tests_properties(replay.${F_NAME} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
