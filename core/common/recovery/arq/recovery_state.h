// What the three sides of a recovery filter work on together: the release of packets, the planning of
// requests and their sending.
#pragma once

#include <memory>

#include "recovery/arq/latency_control.h"
#include "recovery/arq/packet_store.h"
#include "recovery/arq/request_credit.h"
#include "recovery/arq/request_table.h"
#include "recovery/order/sequencer.h"
#include "recovery/recovery_filter_handler.h"
#include "recovery/recovery_settings.h"
#include "recovery/statistics.h"

namespace ulvo {

struct recovery_state {
  recovery_filter_handler* handler;  // may be null
  recovery_settings settings;
  std::unique_ptr<const sequencer_interface> numbering;
  latency_control latency;
  packet_store store{settings, *numbering};
  request_table requests{handler};
  request_credit credit{settings};
  recovery_statistics statistics{};
};

}  // namespace ulvo
