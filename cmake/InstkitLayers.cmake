# instkit_layer_headers(TARGET SCOPE PATH...)
#
# Each library exports only its own headers to the layers above it: PATH (a folder or a
# file below src/) is linked into a folder of the target's own under the build tree, and
# only that folder goes on the include path of whoever links the target. So
# `#include "package/..."` compiles only where the package library is a dependency, and an
# include that runs the wrong way between layers fails to build instead of passing
# silently. A PATH that does not exist is a configure error.
function(instkit_layer_headers target scope)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(path IN LISTS ARGN)
    set(source ${PROJECT_SOURCE_DIR}/src/${path})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "instkit_layer_headers(${target}): src/${path} does not exist")
    endif()
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
