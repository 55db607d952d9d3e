# How a folder becomes a target.

# Lists the sources below a folder, without those of the other platform (posix/ or windows/).
function(ulvo_find_sources result folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp ${folder}/*.c)
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "(^|/)posix/")
  else()
    list(FILTER sources EXCLUDE REGEX "(^|/)windows/")
  endif()
  set(${result} ${sources} PARENT_SCOPE)
endfunction()

# Makes a set of precompiled headers that other targets share through ulvo_use_precompiled.
function(ulvo_add_precompiled name)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/precompiled.cpp CONTENT "")
  add_library(ulvo_precompiled_${name} OBJECT EXCLUDE_FROM_ALL ${PROJECT_BINARY_DIR}/precompiled.cpp)
  target_link_libraries(ulvo_precompiled_${name} PRIVATE Threads::Threads)
  list(TRANSFORM ARGN REPLACE "(.+)" "<\\1>")
  target_precompile_headers(ulvo_precompiled_${name} PRIVATE ${ARGN})
endfunction()

function(ulvo_use_precompiled target name)
  target_precompile_headers(${target} REUSE_FROM ulvo_precompiled_${name})
  get_target_property(c_sources ${target} SOURCES)
  list(FILTER c_sources INCLUDE REGEX "\\.c$")
  set_source_files_properties(${c_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

set(ULVO_STANDARD_HEADERS
    algorithm array atomic chrono condition_variable cstdint cstring deque filesystem functional map memory mutex
    optional random span sstream string string_view thread unordered_map utility variant vector)
set(ULVO_ASIO_HEADERS
    boost/asio/io_context.hpp boost/asio/ip/tcp.hpp boost/asio/ip/udp.hpp boost/asio/post.hpp
    boost/asio/steady_timer.hpp)
ulvo_add_precompiled(standard ${ULVO_STANDARD_HEADERS})
ulvo_add_precompiled(asio ${ULVO_STANDARD_HEADERS} ${ULVO_ASIO_HEADERS})

# Makes the library ulvo_<name> of a layer's folder.
function(ulvo_add_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 layer "" "PRECOMPILED" "USES")
  cmake_path(GET folder FILENAME name)
  ulvo_find_sources(sources ${folder})
  add_library(ulvo_${name} STATIC ${sources} ${PROJECT_BINARY_DIR}/precompiled.cpp)
  list(TRANSFORM layer_USES PREPEND ulvo_)
  target_link_libraries(ulvo_${name} PUBLIC ${layer_USES})
  ulvo_use_precompiled(ulvo_${name} ${layer_PRECOMPILED})
endfunction()
