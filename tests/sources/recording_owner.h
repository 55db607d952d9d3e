// The owner of a source under test: it keeps everything that the source tells it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sources/data_source.h"
#include "sources/media_flags.h"
#include "support/bytes.h"

namespace ulvo::testing {

// One object serves as data handler, status handler and pull handler, so a test finds all reports
// in one place, in order of arrival. Nothing is cleared between steps; a test that counts anew
// clears the vector itself. There is no lock, so the source must report from the test's thread.
struct recording_owner : data_source_data_handler, network_source_status_handler, pull_source_handler {
  bool on_data_source_new_data(const delivery& data) override {
    // A call without a packet is a tick. It is counted before `accepts` is asked, so a refusing
    // test still sees its ticks.
    if (!data.packet) {
      ++ticks;
      return true;
    }
    // A refused delivery is not recorded, so a piece that is offered again and then taken appears
    // once in stream().
    if (accepts && !accepts(data)) return false;
    deliveries.push_back(data);
    return true;
  }

  bool on_data_source_new_info(std::shared_ptr<data_source>, const std::optional<source_description>& info) override {
    descriptions.push_back(info);
    return true;
  }

  bool on_data_source_info_update(std::shared_ptr<data_source>,
                                  const std::optional<source_description>& info) override {
    // An update must carry a description, as it is dereferenced unchecked. A report of new info
    // may come without one and is kept as an empty optional.
    updates.push_back(*info);
    return true;
  }

  bool on_data_source_custom_message(std::shared_ptr<data_source>, std::uint32_t, const byte_vector& data) override {
    custom_messages.push_back(data);
    return true;
  }

  void on_data_source_alert(std::shared_ptr<data_source>, stream_health alert, bool raised) override {
    alerts.emplace_back(alert, raised);
  }

  void on_data_source_migrate_done(const migration_result& result) override { migrations.push_back(result); }
  void on_data_source_last_sequence(std::uint32_t sequence) override { last_sequences.push_back(sequence); }

  // As the real owners do, it stops the source from inside the report.
  void on_network_source_fatal_error(std::shared_ptr<data_source> source) override {
    // The code is read before the stop, so it is the one that the source held when it reported.
    errors.push_back(source->get_error_code());
    source->stop();
  }

  void on_network_source_stream_name(const std::string&, const std::string& name, bool) override {
    stream_names.push_back(name);
  }

  bool on_network_source_demultiplexed(std::shared_ptr<data_source> program) override {
    programs.push_back(std::move(program));
    return true;
  }

  // Replaces the list, unlike the other reports, which are appended: `ladder` holds the latest
  // one.
  void on_adaptive_info(const std::vector<std::uint32_t>& bitrates) override { ladder = bitrates; }

  // The bytes delivered from delivery number `first` on. A packet that came without a payload gives its own.
  byte_vector stream(flag_form form = flag_form::one_byte, std::size_t first = 0) const {
    byte_vector bytes;
    // `first` may be equal to the number of deliveries, which gives an empty stream, but not
    // greater.
    for (const delivery& data : std::span(deliveries).subspan(first)) {
      const byte_view payload =
          data.payload ? data.payload.bytes() : media_flags::read(data.packet.bytes(), form).value().payload();
      bytes.insert(bytes.end(), payload.begin(), payload.end());
    }
    return bytes;
  }

  // Empty unless a test sets it, and then each delivery is taken. It runs inside the source's
  // call, so it may act on the source, even stop it.
  std::function<bool(const delivery&)> accepts;
  std::vector<delivery> deliveries;
  int ticks = 0;
  std::vector<std::optional<source_description>> descriptions;
  std::vector<source_description> updates;
  std::vector<byte_vector> custom_messages;
  std::vector<std::pair<stream_health, bool>> alerts;
  std::vector<migration_result> migrations;
  std::vector<std::uint32_t> last_sequences;
  std::vector<data_error> errors;
  std::vector<std::string> stream_names;
  std::vector<std::shared_ptr<data_source>> programs;
  std::vector<std::uint32_t> ladder;
};

}  // namespace ulvo::testing
