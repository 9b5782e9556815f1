# Unit tests: every *_test.cpp under a tests folder joins that folder's shared test binary; a
# *_solo_test.cpp gets a binary of its own, for tests that must see a process-wide singleton
# fresh.
function(tovik_test_binary name libs)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE ${libs} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "TOVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

function(tovik_add_test_dir dir binary)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE shared CONFIGURE_DEPENDS "${dir}/*_test.cpp")
  list(FILTER shared EXCLUDE REGEX "_solo_test\\.cpp$")
  file(GLOB_RECURSE solo CONFIGURE_DEPENDS "${dir}/*_solo_test.cpp")
  if(shared)
    tovik_test_binary(${binary} "${ARG_LIBS}" ${shared})
  endif()
  foreach(src IN LISTS solo)
    get_filename_component(name "${src}" NAME_WE)
    tovik_test_binary(${name} "${ARG_LIBS}" ${src})
  endforeach()
endfunction()
