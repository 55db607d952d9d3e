// The parts of Boost.Asio that the library uses. It is slow to compile: include it only where they are needed.
#pragma once

#include <utility>  // Boost 1.74 uses it without including it.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ulvo {

namespace asio = boost::asio;

}  // namespace ulvo
