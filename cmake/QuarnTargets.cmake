# quarn_library(NAME [DEPS lib...] [EXCLUDE file...])
# One library per source folder; every .cpp below the folder belongs to it.
# Links follow the layers' dependencies, so the graph can be read from the
# build.
#
# The code goes into the static library NAME_archive, and NAME links it
# whole: every class registers itself, and every service its start-up
# command, from a static object in its own .cpp, which a plain link of a
# static library would drop when nothing else in the file is used. Link
# NAME; set compile properties on NAME_archive.
function(quarn_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "quarn_library(${name}): no .cpp below ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name}_archive STATIC ${sources})
  set_target_properties(${name}_archive PROPERTIES OUTPUT_NAME ${name})
  target_include_directories(${name}_archive PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name}_archive PUBLIC ${ARG_DEPS})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}_archive>")
endfunction()

# quarn_test(NAME LIBS lib... [LABELS label...])
# A GoogleTest executable built from every .cpp in the current folder.
function(quarn_test name)
  cmake_parse_arguments(ARG "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "quarn_test(${name}): no .cpp in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${name} ${sources})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 120
    ENVIRONMENT "QUARN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};QUARN_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
endfunction()
