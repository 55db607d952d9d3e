// A C API that answers as a test tells it to, for the statuses that the real library never or rarely gives.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ulvo.h"

namespace ulvo::testing {

struct scripted_read {
  ulvo_status status = ULVO_OK;
  std::int32_t size = 0;
  bool end_of_stream = false;
};

struct api_script {
  // By function, without "ulvo_": used in turn, and the last one stays. A function that is not listed succeeds.
  std::map<std::string, std::deque<ulvo_status>> statuses;
  std::deque<scripted_read> reads;  // When they are used up, nothing is ready.
  ulvo_stream_info info{};
  ulvo_network_statistics network{};
  ulvo_error_correction_statistics correction{};

  std::vector<std::string> calls;  // The function's name, then the arguments that the module chooses.
  int live_handles = 0;
  ulvo_log_callback log = nullptr;
  ulvo_callbacks callbacks{};
};

extern api_script api;

}  // namespace ulvo::testing
