# tql_library(name SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [MOC])
# A static library of the program: warnings as errors, the src/ folder on its include path, its
# dependencies, and Qt's meta-object compiler only where the library declares Q_OBJECT classes.
set(TQL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(tql_library name)
  cmake_parse_arguments(L "MOC" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${L_SOURCES})
  tql_warnings(${name})
  target_include_directories(${name} PUBLIC ${TQL_SOURCE_ROOT}/src)
  target_link_libraries(${name} PUBLIC ${L_DEPS} PRIVATE ${L_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES AUTOMOC ${L_MOC})
endfunction()
