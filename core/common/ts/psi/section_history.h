// Remembers the sections of a table's current version, to tell a repetition from a change.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ts/psi/section_header.h"

namespace ulvo {

class section_history {
 public:
  enum class verdict {
    repeated,
    /// Another section of the table that is known so far.
    additional,
    /// What is known no longer holds.
    table_changed,
  };

  /// `table_identity` packs whatever identifiers tell one table of this kind from another.
  verdict judge(byte_view section, std::uint32_t table_identity) const;

  /// Gives the remembered copy, which lives until reset.
  byte_view remember(byte_view section, std::uint32_t table_identity);

  bool all_sections_received() const;
  void reset();

 private:
  struct table_key {
    std::uint32_t identity;
    std::uint8_t version;
    std::uint8_t last_section_number;

    bool operator==(const table_key&) const = default;
  };

  static table_key key_of(const section_reader& header, std::uint32_t table_identity);

  std::optional<table_key> table_;
  std::map<std::uint8_t, std::vector<std::uint8_t>> sections_;
};

}  // namespace ulvo
