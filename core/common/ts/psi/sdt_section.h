// Follows the service description table of the actual transport stream (ETSI EN 300 468, 5.2.3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ts/psi/psi_table.h"

namespace ulvo {

struct sdt_service {
  /// From the top: two reserved bits, EIT_schedule_flag, EIT_present_following_flag, three bits of
  /// running_status, free_CA_mode.
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> descriptors;
  /// These come from the last service descriptor. The names are in the stream's own character coding.
  std::uint8_t service_type = 0;
  std::string service_name;
  std::string provider_name;
};

class sdt_section final : public psi_table {
 public:
  /// Keyed by service_id.
  using service_map = std::map<std::uint16_t, sdt_service>;

  const service_map& services() const { return services_; }

  std::size_t header_size() const override;

 private:
  section_status check_table(const section_reader& header) const override;
  std::uint32_t table_identity(byte_view section) const override;
  bool parse(byte_view section) override;
  void clear_entries() override { services_.clear(); }

  service_map services_;
};

}  // namespace ulvo
