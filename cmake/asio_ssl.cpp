#include <utility>  // Boost 1.74 uses it without including it.

#include <boost/asio/ssl/impl/src.hpp>
