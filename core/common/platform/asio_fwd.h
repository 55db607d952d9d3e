// Names the I/O context without the cost of including Asio.
#pragma once

namespace boost::asio {
class io_context;
}

namespace ulvo {
namespace asio = boost::asio;
}
