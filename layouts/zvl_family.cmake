# zvl_family(NAME <family> DESCRIPTIONS <file.zvl>... [DEPENDS <family>...] [UNITS <n>] [STATIC])
#
# Generates the layouts of one family from its description files at build time. Libraries of our
# own link them as layouts_<family> (the programs get the static layouts_<family>_static, linked
# whole, the tests the shared qtk_layouts), or, with STATIC, as a static library of their own. The
# family's header is "layouts/<family>/<family>_layouts.h" in the build tree. The families named
# in DEPENDS must have been added before. Also makes layouts_<family>_registry, the table of all of
# the family's layouts that the property test walks.
find_package(Python3 REQUIRED COMPONENTS Interpreter GLOBAL)

# Visible to every directory that calls zvl_family, tests included.
set(ZVL_GENERATOR ${CMAKE_SOURCE_DIR}/tools/zvlgen/zvlgen.py CACHE INTERNAL "layout generator")
file(GLOB generator_sources ${CMAKE_SOURCE_DIR}/tools/zvlgen/*.py)
set(ZVL_GENERATOR_SOURCES ${generator_sources} CACHE INTERNAL "layout generator sources")

function(zvl_family)
  cmake_parse_arguments(ARG "STATIC" "NAME;UNITS" "DESCRIPTIONS;DEPENDS" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_DESCRIPTIONS)
    message(FATAL_ERROR "zvl_family: NAME and DESCRIPTIONS are required")
  endif()
  set(family ${ARG_NAME})
  set(out_dir ${CMAKE_BINARY_DIR}/layouts/${family})

  set(descriptions)
  set(layout_count 0)
  foreach(file IN LISTS ARG_DESCRIPTIONS)
    get_filename_component(path ${file} ABSOLUTE)
    list(APPEND descriptions ${path})
    file(STRINGS ${path} layout_lines REGEX "^[ \t]*layout[ \t]")
    list(LENGTH layout_lines n)
    math(EXPR layout_count "${layout_count} + ${n}")
  endforeach()
  # The unit count is fixed at configure time and need not follow every change of a description:
  # the generator spreads any number of layouts over the units, so editing a description never
  # re-runs the configure step.

  set(depend_specs)
  set(depend_files)
  set(depend_libs)
  foreach(dep IN LISTS ARG_DEPENDS)
    get_property(dep_files GLOBAL PROPERTY ZVL_FAMILY_${dep}_DESCRIPTIONS)
    if(NOT dep_files)
      message(FATAL_ERROR "zvl_family(${family}): family '${dep}' in DEPENDS is not defined (yet)")
    endif()
    get_property(dep_specs GLOBAL PROPERTY ZVL_FAMILY_${dep}_DEPEND_SPECS)
    list(JOIN dep_files "," joined)
    list(APPEND depend_specs ${dep_specs} "${dep}=${joined}")
    list(APPEND depend_files ${dep_files})
    list(APPEND depend_libs layouts_${dep})
  endforeach()
  list(REMOVE_DUPLICATES depend_specs)
  set(depend_args)
  foreach(spec IN LISTS depend_specs)
    list(APPEND depend_args --depend ${spec})
  endforeach()

  if(ARG_UNITS)
    set(units ${ARG_UNITS})
  else()
    math(EXPR units "(${layout_count} + 199) / 200")
    if(units LESS 1)
      set(units 1)
    endif()
  endif()

  set(unit_sources)
  set(registry_sources ${out_dir}/${family}_registry.cpp)
  math(EXPR last "${units} - 1")
  foreach(i RANGE ${last})
    list(APPEND unit_sources ${out_dir}/${family}_layouts_${i}.cpp)
    list(APPEND registry_sources ${out_dir}/${family}_registry_${i}.cpp)
  endforeach()
  list(APPEND unit_sources ${out_dir}/${family}_tables.cpp)
  set(header ${out_dir}/${family}_layouts.h)
  set(desc_header ${out_dir}/${family}_layouts_desc.h)

  # The generator rewrites only the outputs whose text changes, and the stamp tells the build that
  # it ran: a changed description recompiles only the units whose text it changed.
  set(stamp ${out_dir}/${family}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    BYPRODUCTS ${header} ${desc_header} ${unit_sources} ${registry_sources}
    COMMAND Python3::Interpreter ${ZVL_GENERATOR} --family ${family} --out ${out_dir} --units ${units}
            --stamp ${stamp} ${depend_args} ${descriptions}
    DEPENDS ${descriptions} ${depend_files} ${ZVL_GENERATOR_SOURCES}
    COMMENT "Generating layouts of family ${family}"
    VERBATIM)

  if(ARG_STATIC)
    qtk_library(layouts_${family} STATIC SOURCES ${stamp} ${unit_sources} ${header} ${desc_header}
                LIBS layouts_runtime ${depend_libs})
    target_include_directories(layouts_${family} PUBLIC ${CMAKE_BINARY_DIR})
  else()
    add_library(layouts_${family}_objects OBJECT ${stamp} ${unit_sources} ${header} ${desc_header})
    target_include_directories(layouts_${family}_objects PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    target_link_libraries(layouts_${family}_objects PRIVATE qtk_warnings)
    qtk_layout_forms(layouts_${family} layouts_runtime ${depend_libs})
  endif()

  qtk_library(layouts_${family}_registry STATIC SOURCES ${registry_sources} LIBS layouts_${family})

  set_property(GLOBAL PROPERTY ZVL_FAMILY_${family}_DESCRIPTIONS ${descriptions})
  set_property(GLOBAL PROPERTY ZVL_FAMILY_${family}_DEPEND_SPECS ${depend_specs})
  set_property(GLOBAL APPEND PROPERTY ZVL_FAMILIES ${family})
endfunction()
