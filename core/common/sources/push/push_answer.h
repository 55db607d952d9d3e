// What a pushing sender is answered: the terms that are agreed with it, or why it is not taken.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/buffer/buffer_ptr.h"
#include "foundation/fec_settings.h"
#include "foundation/status/data_error.h"
#include "protocol/messages/protocol_status.h"
#include "sources/push/push_accept_record.h"
#include "sources/push/push_request.h"

namespace ulvo {

struct agreed_key {
  std::vector<std::uint8_t> our_public_key;
  std::vector<std::uint8_t> content_key;
};

struct push_agreement {
  std::uint32_t ssrc = 0;
  agreed_key key;  // Both empty when none is agreed.
  fec_settings fec;
};

push_agreement negotiate_push(const push_request& request, const push_accept_record& terms,
                              const std::optional<fec_settings>& fec_limits);

// Each writes a whole reply, and is false when that does not fit.
[[nodiscard]] bool write_acceptance(const buffer_ptr& reply, const push_request& request,
                                    const push_accept_record& terms, const push_agreement& agreement);
// data_error::redirected sends the peer to the target in `terms`.
[[nodiscard]] bool write_refusal(const buffer_ptr& reply, const push_request& request, const push_accept_record& terms,
                                 data_error reason);
[[nodiscard]] bool write_push_status(const buffer_ptr& reply, const push_accept_record& terms, protocol_status status);

}  // namespace ulvo
