# cmake -DGRAPH=<file> -P CheckLinkGraph.cmake
# Fails when the link graph in GRAPH (one "from to" line per edge) has a
# cycle, naming the libraries on it. Libraries that only lead into a cycle or
# hang off one are peeled away first so the report names the loop itself.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED GRAPH OR NOT EXISTS "${GRAPH}")
  message(FATAL_ERROR "no link graph at '${GRAPH}' (configure the build first)")
endif()

file(STRINGS "${GRAPH}" edges)
set(nodes)
foreach(edge ${edges})
  string(REPLACE " " ";" pair "${edge}")
  list(APPEND nodes ${pair})
endforeach()
list(REMOVE_DUPLICATES nodes)

# Peel nodes with no edge out to the remaining nodes (bottom libraries),
# then nodes with no edge in (top libraries), until nothing changes: what
# stays is on a cycle or between cycles.
set(remaining ${nodes})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  set(hasOut)
  set(hasIn)
  foreach(edge ${edges})
    string(REPLACE " " ";" pair "${edge}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    if(from IN_LIST remaining AND to IN_LIST remaining)
      list(APPEND hasOut ${from})
      list(APPEND hasIn ${to})
    endif()
  endforeach()
  set(kept)
  foreach(node ${remaining})
    if(node IN_LIST hasOut AND node IN_LIST hasIn)
      list(APPEND kept ${node})
    else()
      set(changed TRUE)
    endif()
  endforeach()
  set(remaining ${kept})
endwhile()

list(LENGTH nodes count)
if(remaining)
  list(SORT remaining)
  list(JOIN remaining " " names)
  message(FATAL_ERROR "link graph has a cycle through: ${names}\n")
endif()
message(STATUS "link graph of ${count} libraries has no cycle")
