# instkit_shipped(TARGET)
#
# A program that ships to the users of a product (setup.exe, uninstall.exe) is built for
# size in every configuration: optimised for size, each function and datum in a section of
# its own so that the linker drops what nothing calls, and stripped of symbols. The core
# libraries it links get the same code-generation flags when the Windows build is a release
# build (see the top-level CMakeLists.txt); there the program is also optimised over all its
# objects at the link (-flto), in one partition: GCC 12 for mingw-w64 fails with an internal
# error ("binds_to_current_def_p") when the link splits the program into several. Its terminate
# handler aborts without naming the exception, which keeps the C++ demangler out, and the
# library's throws raise a Failure, which keeps its second (reference-counted) string out.
#
# NO_STD_THREAD: the program starts no std::thread and waits on no std::condition_variable
# (its workers use base/threads.h), so the few pthread calls of the C++ runtime (its
# exception machinery, the guard of function-local statics) are served by
# runtime_threads.cpp on Win32 primitives, and winpthread stays out of the program. The
# build fails when the link map still names an object of winpthread.
#
# On Windows each shipped program carries the load configuration directory of
# program/win32/load_config.cpp (its imports come from System32 only). Nothing refers to
# its symbol, so the link is told to require it: a build that lost it fails. GNU ld 2.40
# does not point the image's data directory at it, so set_load_config.py does, right
# after the link, from the address in the link's map.
function(instkit_shipped target)
  cmake_parse_arguments(ARG "NO_STD_THREAD" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Os -ffunction-sections -fdata-sections)
  target_link_options(${target} PRIVATE -Wl,--gc-sections -s)
  if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release")
    # After the build type's own -O3 and the common -fno-lto, so these win.
    target_link_options(${target} PRIVATE -Os -flto -flto-partition=one)
  endif()
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/quiet_terminate.cpp
                                     ${PROJECT_SOURCE_DIR}/src/base/library_throws.cpp
                                     ${PROJECT_SOURCE_DIR}/src/program/win32/load_config.cpp)
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    target_link_options(${target} PRIVATE -Wl,--require-defined=_load_config_used -Wl,-Map=${map})
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/cmake/set_load_config.py $<TARGET_FILE:${target}> ${map}
      VERBATIM)
    if(ARG_NO_STD_THREAD)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/runtime_threads.cpp)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DMAP=${map} -P ${PROJECT_SOURCE_DIR}/cmake/CheckNoWinpthread.cmake
        VERBATIM)
    endif()
  endif()
endfunction()
