# quorvel_library(<name> DEPS <targets...>)
#   Builds every *.cpp of the current folder except *_test.cpp into the static library <name>,
#   with warnings as errors, and registers the folder's *_test.cpp files as one test executable
#   <name>_test linked against GoogleTest.
set(QUORVEL_WARNINGS -Wall -Wextra -Werror)
# GCC 12 warns about std::string concatenation in optimised builds where nothing overlaps
# (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND QUORVEL_WARNINGS -Wno-restrict)
endif()

function(quorvel_library name)
  cmake_parse_arguments(Q "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_test\\.cpp$")
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)  # a folder whose sources are still being written
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUORVEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${Q_DEPS})
  if(QUORVEL_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
    if(tests)
      add_executable(${name}_test ${tests})
      target_compile_options(${name}_test PRIVATE ${QUORVEL_WARNINGS})
      target_link_libraries(${name}_test PRIVATE ${name} ${Q_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QUORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    endif()
  endif()
endfunction()
