// The programs of a multiplexed stream, by the index that its packets carry. It is used under its source's lock,
// except that any thread may call `complete`.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "sources/demultiplexed_source.h"
#include "sources/guarded.h"

namespace ulvo {

class multiplex_table {
 public:
  using source_list = std::vector<std::shared_ptr<data_source>>;

  // How many programs the sender will announce: 0 for any number, nothing for a stream that is no multiplex.
  void expect(std::optional<std::uint32_t> count);
  bool is_multiplexed() const { return expected_.has_value(); }

  // Returns the programs to tell the owner about now. With a known count they all wait for the last.
  source_list add(std::uint32_t index, std::shared_ptr<demultiplexed_source> program);
  // Null when there is none.
  std::shared_ptr<demultiplexed_source> find(std::uint32_t index) const;
  // All programs in the order of their indices; none while there are more or fewer than expected.
  source_list complete() const { return complete_.load(); }

  // Forwards the message to the programs that it is for. False when it is for the stream as a whole.
  bool take_custom_message(const custom_message_msg& message) const;
  // The programs let go of their parent.
  void stop_all() const;

 private:
  static constexpr std::uint32_t any_count = 0;

  void publish();

  std::optional<std::uint32_t> expected_;
  std::map<std::uint32_t, std::shared_ptr<demultiplexed_source>> programs_;
  guarded<source_list> complete_;
};

}  // namespace ulvo
