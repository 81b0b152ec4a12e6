# The link graph of the project's libraries, written at the end of the
# configuration as one "from to" line per edge (build folder, link-graph.txt),
# and the CTest checks that it has no cycle. Static libraries that link each
# other build and link without complaint, so only this check notices when a
# lower layer starts to use a higher one.

# Every library target defined in `dir` and the folders below it.
function(_quarn_collect_libraries dir out)
  set(found)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC|SHARED|MODULE|OBJECT|INTERFACE)_LIBRARY$")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    _quarn_collect_libraries(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(quarn_write_link_graph file)
  _quarn_collect_libraries(${PROJECT_SOURCE_DIR} libraries)
  set(lines "")
  foreach(target ${libraries})
    get_target_property(type ${target} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(usage ${target} INTERFACE_LINK_LIBRARIES)
    if(usage)
      list(APPEND links ${usage})
    endif()
    # Generator expressions such as $<LINK_ONLY:x> or
    # $<LINK_LIBRARY:feature,x> still name the library they link.
    string(REGEX REPLACE "\\$<[A-Za-z_]+:" "" links "${links}")
    string(REPLACE ">" "" links "${links}")
    string(REPLACE "," ";" links "${links}")
    set(seen)
    foreach(link ${links})
      if(link IN_LIST libraries AND NOT link IN_LIST seen)
        list(APPEND seen ${link})
        string(APPEND lines "${target} ${link}\n")
      endif()
    endforeach()
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# Written once every folder is configured.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL quarn_write_link_graph ${PROJECT_BINARY_DIR}/link-graph.txt)

add_test(NAME link_graph_acyclic
         COMMAND ${CMAKE_COMMAND} -DGRAPH=${PROJECT_BINARY_DIR}/link-graph.txt
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckLinkGraph.cmake)
set_tests_properties(link_graph_acyclic PROPERTIES LABELS unit TIMEOUT 60)

# The check itself must see a cycle: a three-library loop with a library
# hanging off it, which the report must not name.
set(_quarn_cyclic_graph ${PROJECT_BINARY_DIR}/link-graph-cycle.txt)
file(WRITE ${_quarn_cyclic_graph} "top low\nlow mid\nmid high\nhigh low\nhigh leaf\n")
add_test(NAME link_graph_check_finds_cycle
         COMMAND ${CMAKE_COMMAND} -DGRAPH=${_quarn_cyclic_graph}
                 -P ${PROJECT_SOURCE_DIR}/cmake/CheckLinkGraph.cmake)
set_tests_properties(link_graph_check_finds_cycle PROPERTIES
  LABELS unit TIMEOUT 60
  PASS_REGULAR_EXPRESSION "link graph has a cycle through: high low mid\n")
