# cmake -DMAP=<link map> -P CheckNoWinpthread.cmake
#
# Fails when a shipped program built without the C++ library's threads still took an object
# of winpthread: some runtime call then has no stand-in in runtime_threads.cpp, and the
# program carries the library whole (some 26 KB) beside the stand-ins.
file(STRINGS "${MAP}" taken REGEX "libpthread\\.a\\([^)]*\\)$")
if(taken)
  list(GET taken 0 first)
  string(STRIP "${first}" first)
  message(FATAL_ERROR "${MAP}: the link took winpthread (${first}); runtime_threads.cpp lacks a call the program makes")
endif()
