# The functions that a served call and an Emacs command run are linked next
# to each other, in the order of src/app/hot-path.order, instead of where
# their files happen to put them.
#
# Why: each system call empties the TLB on the machines this was measured on
# (page-table isolation without PCID), so every code page a call touches
# costs a page walk, on every call. Laid out as compiled, the served call's
# functions span about 50 pages of the bridge's code; placed together, 14.
# `make bench` reports the pages; scripts/bench/hot_path.py makes the order
# again from its callgrind dumps.
#
# Needs each function in a section of its own (-ffunction-sections, for every
# object of the build) and a linker that takes an ordering of sections:
# gold, which binutils ships. Left out of the sanitizer and fuzz builds,
# whose layout nobody measures, and wherever the check below fails; the
# bridge is then linked as before, by the default linker.
option(QUARN_HOT_PATH_ORDER "Link the bridge's hot functions next to each other (needs ld.gold)" ON)

set(QUARN_HOT_PATH_ORDER_FILE ${PROJECT_SOURCE_DIR}/src/app/hot-path.order)
set(QUARN_HOT_PATH_LINK_OPTIONS "")

if(QUARN_HOT_PATH_ORDER AND NOT QUARN_SANITIZE AND NOT QUARN_FUZZ)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=gold "LINKER:--section-ordering-file,${QUARN_HOT_PATH_ORDER_FILE}")
  set(CMAKE_REQUIRED_FLAGS -ffunction-sections)
  check_cxx_source_compiles("int main() { return 0; }" QUARN_HAS_SECTION_ORDERING)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  unset(CMAKE_REQUIRED_FLAGS)
  if(QUARN_HAS_SECTION_ORDERING)
    add_compile_options(-ffunction-sections)
    set(QUARN_HOT_PATH_LINK_OPTIONS -fuse-ld=gold "LINKER:--section-ordering-file,${QUARN_HOT_PATH_ORDER_FILE}")
  else()
    message(STATUS "ld.gold with --section-ordering-file not usable: the bridge's hot functions stay where "
                   "compiled (QUARN_HOT_PATH_ORDER)")
  endif()
endif()

# quarn_place_hot_path(TARGET): links TARGET with the order, and again when
# the order changes.
function(quarn_place_hot_path target)
  if(QUARN_HOT_PATH_LINK_OPTIONS)
    target_link_options(${target} PRIVATE ${QUARN_HOT_PATH_LINK_OPTIONS})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QUARN_HOT_PATH_ORDER_FILE})
  endif()
endfunction()
