// Follows the program map table on one PID, and can rebuild it with chosen streams, PIDs and languages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "ts/psi/pmt_view.h"
#include "ts/psi/psi_table.h"

namespace ulvo {

struct pmt_custom_stream {
  std::uint16_t output_pid = 0;
  /// When not empty, replaces the stream's language: three letters and, optionally, the audio_type byte.
  std::string language;
};

/// What is left absent stays as it was received.
struct pmt_rebuild_settings {
  /// The PID of the rebuilt packets.
  std::optional<std::uint16_t> output_pid;
  std::optional<std::uint16_t> pcr_pid;
  std::optional<std::uint16_t> program_number;
};

class pmt_section final : public psi_table {
 public:
  /// Both are keyed by the elementary_PID as received.
  using stream_map = std::map<std::uint16_t, pmt_es_entry>;
  using custom_stream_map = std::map<std::uint16_t, pmt_custom_stream>;

  /// Rebuilding needs `keep_raw`. Without it a parsed section is let go at once, and the entries of streams()
  /// are valid only until the table changes.
  explicit pmt_section(bool keep_raw) : keep_raw_(keep_raw) {}

  const stream_map& streams() const { return streams_; }

  /// Of the section whose packets are held; 0 when there is none.
  std::uint16_t get_pcr_pid() const;
  std::uint16_t get_program_number() const;

  /// These edit the first packet held, and are false unless the PMT's header lies in it. Follow them with
  /// rewrite_stored_crc.
  bool set_pcr_pid(std::uint16_t pid);
  bool set_program_number(std::uint16_t number);

  /// Adds a stream without descriptors to every rebuilt PMT. False for a reserved PID or one that the table lists.
  bool add_pid_mapping(std::uint16_t pid, std::uint8_t stream_type);

  /// Rebuilds the collected section with these streams and the added ones. The packets are numbered from 0.
  rebuild_status prepare_custom_packets(custom_stream_map streams, const pmt_rebuild_settings& settings = {});
  /// The same with every stream under its own PID and language.
  rebuild_status prepare_custom_packets_from_set(const std::set<std::uint16_t>& pids,
                                                 const pmt_rebuild_settings& settings = {});
  /// Rebuilds the collected section with the last choice of streams and settings.
  rebuild_status create_custom_packets();

  /// Once streams were chosen these are the rebuilt packets, which last until the next put_packet.
  std::span<ts_packet> get_packets() override;

  /// Also forgets the chosen and the added streams.
  void reset() override;
  std::size_t header_size() const override { return pmt_header_size; }

 private:
  struct program_header {
    std::uint16_t program_number = 0;
    std::uint16_t pcr_pid = 0;
  };

  section_status check_table(const section_reader& header) const override;
  std::uint32_t table_identity(byte_view) const override { return 0; }
  bool parse(byte_view section) override;
  void clear_entries() override;

  bool header_in_first_packet() const;
  program_header held_header() const;

  const bool keep_raw_;
  stream_map streams_;
  program_header parsed_;

  custom_stream_map custom_streams_;
  /// From PID to stream_type.
  std::map<std::uint16_t, std::uint8_t> extra_streams_;
  pmt_rebuild_settings rebuild_;
};

}  // namespace ulvo
