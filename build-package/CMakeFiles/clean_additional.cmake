# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Release")
  file(REMOVE_RECURSE
  "src/app/CMakeFiles/quornel_window_autogen.dir/AutogenUsed.txt"
  "src/app/CMakeFiles/quornel_window_autogen.dir/ParseCache.txt"
  "src/app/quornel_window_autogen"
  )
endif()
