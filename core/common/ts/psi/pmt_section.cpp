#include "ts/psi/pmt_section.h"

#include <utility>

#include "ts/packet/descriptor.h"
#include "ts/psi/section_in_packet.h"

namespace ulvo {
namespace {

using section_bytes = std::vector<std::uint8_t>;

section_bytes descriptors_with_language(byte_view descriptors, std::string language) {
  if (language.empty()) return {descriptors.begin(), descriptors.end()};

  section_bytes result;
  for (descriptor_loop loop(descriptors); const auto kept = loop.next();) {
    if (kept->tag != language_descriptor_tag) result.insert(result.end(), kept->bytes.begin(), kept->bytes.end());
  }
  language.resize(language_size);
  result.push_back(language_descriptor_tag);
  result.push_back(language_size);
  result.insert(result.end(), language.begin(), language.end());
  return result;
}

void append_entry(section_bytes& section, std::uint8_t stream_type, std::uint16_t pid, byte_view descriptors = {}) {
  const std::size_t size = pmt_es_header_size + descriptors.size();
  section.resize(section.size() + size);
  pmt_es_writer(byte_span(section).last(size)).set_entry(stream_type, pid, descriptors);
}

}  // namespace

bool pmt_section::header_in_first_packet() const {
  return ts_section_length(first_packet()) > 0 && ts_section_start(first_packet()).size() >= pmt_header_size;
}

pmt_section::program_header pmt_section::held_header() const {
  if (!first_packet()) return {};
  if (!header_in_first_packet()) return parsed_;
  const pmt_reader pmt(ts_section_start(first_packet()));
  return {.program_number = pmt.program_number(), .pcr_pid = pmt.pcr_pid()};
}

std::uint16_t pmt_section::get_pcr_pid() const { return held_header().pcr_pid; }

std::uint16_t pmt_section::get_program_number() const { return held_header().program_number; }

bool pmt_section::set_pcr_pid(std::uint16_t pid) {
  if (!header_in_first_packet()) return false;
  pmt_writer(ts_section_start(first_packet())).set_pcr_pid(pid);
  return true;
}

bool pmt_section::set_program_number(std::uint16_t number) {
  if (!header_in_first_packet()) return false;
  pmt_writer(ts_section_start(first_packet())).set_program_number(number);
  return true;
}

bool pmt_section::add_pid_mapping(std::uint16_t pid, std::uint8_t stream_type) {
  if (pid == ts_pat_pid || pid >= ts_null_pid || streams_.contains(pid)) return false;
  extra_streams_.try_emplace(pid, stream_type);
  return true;
}

rebuild_status pmt_section::prepare_custom_packets(custom_stream_map streams, const pmt_rebuild_settings& settings) {
  custom_streams_ = std::move(streams);
  rebuild_ = settings;
  return create_custom_packets();
}

rebuild_status pmt_section::prepare_custom_packets_from_set(const std::set<std::uint16_t>& pids,
                                                            const pmt_rebuild_settings& settings) {
  custom_stream_map streams;
  for (const std::uint16_t pid : pids) streams[pid].output_pid = pid;
  return prepare_custom_packets(std::move(streams), settings);
}

rebuild_status pmt_section::create_custom_packets() {
  clear_rebuilt_packets();
  if (!holds_parsed_section()) return rebuild_status::no_section;

  const byte_view program = complete_section().first(pmt_reader(complete_section()).first_es_offset());
  section_bytes section(program.begin(), program.end());
  pmt_writer(section).set_program_number(rebuild_.program_number.value_or(get_program_number()));
  pmt_writer(section).set_pcr_pid(rebuild_.pcr_pid.value_or(parsed_.pcr_pid));

  for (const auto& [pid, wanted] : custom_streams_) {
    const auto listed = streams_.find(pid);
    if (listed == streams_.end()) continue;
    const pmt_es_entry& entry = listed->second;
    append_entry(section, static_cast<std::uint8_t>(entry.stream_type()), wanted.output_pid,
                 descriptors_with_language(entry.descriptors(), wanted.language));
  }
  for (const auto& [pid, stream_type] : extra_streams_) append_entry(section, stream_type, pid);

  return publish_rebuilt(std::move(section), rebuild_.output_pid.value_or(ts_get_pid(first_packet())));
}

std::span<ts_packet> pmt_section::get_packets() {
  return custom_streams_.empty() ? ts_section::get_packets() : rebuilt_packets();
}

void pmt_section::reset() {
  psi_table::reset();
  custom_streams_.clear();
  extra_streams_.clear();
  rebuild_ = {};
}

section_status pmt_section::check_table(const section_reader& header) const {
  if (header.table_id() == pmt_table_id) return section_status::complete;
  return header.table_id() < pmt_table_id ? section_status::wrong_table : section_status::overflow;
}

bool pmt_section::parse(byte_view section) {
  const pmt_reader pmt(section);
  const auto entries = pmt.checked_entries();
  if (!entries) return false;

  for (const byte_view entry : *entries) streams_.try_emplace(pmt_es_pid(entry), entry, keep_raw_);
  parsed_ = {.program_number = pmt.program_number(), .pcr_pid = pmt.pcr_pid()};
  if (!keep_raw_) drop_input();
  return true;
}

void pmt_section::clear_entries() {
  streams_.clear();
  parsed_ = {};
}

}  // namespace ulvo
