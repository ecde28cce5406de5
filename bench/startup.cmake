# Start-up benchmark: a Windows program that times setup.exe from process start to its
# window, and the inflation of a package alone. Run it with bench/startup.sh.
if(WIN32)
  add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
  target_link_libraries(bench_startup PRIVATE instkit_package user32)
  target_link_options(bench_startup PRIVATE -municode)
endif()
