# The floors of the build. Each floor is a target whose include directory is
# a folder in the build tree holding symbolic links to exactly the source
# folders it may include: its own, those of the floors below it, and no
# other. Sources include "floor/file.h", so an include that runs up a floor
# (or sideways to a floor not listed) names a folder that is not there, and
# does not compile. The repository root is on no include path.

set(QEV_LAYER_ROOT ${CMAKE_BINARY_DIR}/layers)

# qev_include_view(name path...): makes ${QEV_LAYER_ROOT}/<name> with a
# link to each source folder listed, at the same path below the view as in
# the repository ("host/store" is the folder store in a folder host). A
# path may name a single header instead, for a floor that may reach that
# one header of another and nothing else of it.
function(qev_include_view name)
  set(view ${QEV_LAYER_ROOT}/${name})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(path ${ARGN})
    get_filename_component(parent ${view}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${view}/${path} SYMBOLIC)
  endforeach()
endfunction()

# qev_use_view(target scope name): the view and include/ as the target's
# include directories.
function(qev_use_view target scope name)
  target_include_directories(${target} ${scope} ${QEV_LAYER_ROOT}/${name} ${PROJECT_SOURCE_DIR}/include)
endfunction()

# qev_layer(name BELOW floor... LINK library...): the static library
# qev_<name> of the folder's sources (tests excluded), which may include the
# floors listed in BELOW and links them.
function(qev_layer name)
  cmake_parse_arguments(LAYER "" "" "BELOW;LINK" ${ARGN})
  qev_include_view(${name} ${name} ${LAYER_BELOW})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  add_library(qev_${name} STATIC ${sources})
  qev_use_view(qev_${name} PUBLIC ${name})
  foreach(below ${LAYER_BELOW})
    target_link_libraries(qev_${name} PUBLIC qev_${below})
  endforeach()
  target_link_libraries(qev_${name} PUBLIC ${LAYER_LINK})
endfunction()

# qev_upward_include_test(name floor header): a test that copies the first
# source file of the floor into the build tree, compiles it with the floor's
# include directories as it stands (it must compile), then with an include
# of header added (it must not: the header is not found). The floor's view
# is named after its folder, a slash written "_" (host/store: host_store).
function(qev_upward_include_test name floor header)
  file(GLOB sources ${PROJECT_SOURCE_DIR}/${floor}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  list(SORT sources)
  list(GET sources 0 source)
  string(REPLACE "/" "_" view ${floor})
  set(flags -std=c++17 -fsyntax-only -iquote ${PROJECT_SOURCE_DIR}/${floor} -I${QEV_LAYER_ROOT}/${view}
            -I${PROJECT_SOURCE_DIR}/include)
  foreach(dir ${ODBC_INCLUDE_DIRS} ${CAIRO_INCLUDE_DIRS} ${PANGO_INCLUDE_DIRS} ${PIXBUF_INCLUDE_DIRS}
              ${GTK3_INCLUDE_DIRS})
    list(APPEND flags -I${dir})
  endforeach()
  string(REPLACE ";" "|" flags "${flags}")
  add_test(NAME LayerCheck.${name}
           COMMAND ${CMAKE_COMMAND} -DCOMPILER=${CMAKE_CXX_COMPILER} -DFLAGS=${flags} -DSOURCE=${source}
                   -DHEADER=${header} -DWORK=${CMAKE_BINARY_DIR}/layer_check/${name}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_upward_include.cmake)
endfunction()
