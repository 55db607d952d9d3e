// Ownership and error checks for OpenSSL's objects.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace ulvo::testing::sending {

// The free function is a template argument, so the deleter holds no state; unique_ptr does not
// call it for null.
template <auto Free>
struct openssl_deleter {
  void operator()(auto* object) const { Free(object); }
};

template <class Object, auto Free>
using openssl_handle = std::unique_ptr<Object, openssl_deleter<Free>>;

// The second argument completes the sentence after "cannot".
inline void require(bool succeeded, const char* what) {
  if (!succeeded) throw std::runtime_error(std::string("test sender: cannot ") + what);
}

}  // namespace ulvo::testing::sending
