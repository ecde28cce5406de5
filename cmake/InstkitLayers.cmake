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
    # A build tree made before a room was split may hold a link to the whole folder where
    # links to its files now go: a link made through it would land in the source tree
    # and replace the header with a link to itself. Such a link is removed first (the link
    # alone; file(REMOVE) does not follow it).
    set(level ${parent})
    while(NOT level STREQUAL root AND NOT level STREQUAL "/")
      if(IS_SYMLINK ${level})
        file(REMOVE ${level})
      endif()
      get_filename_component(level ${level} DIRECTORY)
    endwhile()
    file(MAKE_DIRECTORY ${parent})
    # The other way round: a folder of links where one link to the whole folder now goes.
    if(IS_DIRECTORY ${root}/${path} AND NOT IS_SYMLINK ${root}/${path})
      file(REMOVE_RECURSE ${root}/${path})
    endif()
    if(NOT IS_SYMLINK ${root}/${path})
      file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
