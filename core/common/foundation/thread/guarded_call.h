// Keeps an exception of a worker's job or I/O handler from ending the host program.
#pragma once

#include <exception>

#include "foundation/log/log.h"

namespace ulvo {

// False when `call` threw.
template <typename Call>
bool guarded_call(const Call& call) {
  try {
    call();
    return true;
  } catch (const std::exception& failure) {
    ULVO_LOG_ERROR(log_module::general) << "worker_thread::run_one - caught exception " << failure.what();
  } catch (...) {
    ULVO_LOG_ERROR(log_module::general) << "worker_thread::run_one - caught unknown exception.";
  }
  return false;
}

}  // namespace ulvo
