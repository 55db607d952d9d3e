# The libraries we build on. scripts/setup installs them; for Windows it gathers them in ULVO_WINDOWS_ROOT.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_path(ULVO_BOOST_INCLUDE_DIR boost/asio.hpp REQUIRED)
find_path(ULVO_ROBIN_MAP_INCLUDE_DIR tsl/robin_map.h REQUIRED)

add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_ASIO_NO_DEPRECATED BOOST_ALL_NO_LIB)
if(WIN32)
  # With completion ports, Asio completes an operation twice when it fails at once with "message too long" (seen under
  # Wine), so one oversize datagram would end the process. The select reactor also needs no threads of its own.
  add_compile_definitions(BOOST_ASIO_DISABLE_IOCP)
endif()
include_directories(SYSTEM ${ULVO_BOOST_INCLUDE_DIR} ${ULVO_ROBIN_MAP_INCLUDE_DIR} ${OPENSSL_INCLUDE_DIR})

# Asio's own code is compiled once, here, not in every file that uses it.
add_library(ulvo_dependencies STATIC ${CMAKE_CURRENT_LIST_DIR}/asio.cpp ${CMAKE_CURRENT_LIST_DIR}/asio_ssl.cpp)
target_link_libraries(ulvo_dependencies PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS})
if(WIN32)
  target_link_libraries(ulvo_dependencies PUBLIC ws2_32 mswsock iphlpapi crypt32 bcrypt winmm ole32 oleaut32 wbemuuid)
endif()
