// Measures, in one member's own arrivals, how far apart the datagrams come that start a section of each table, to tell
// a copy that came out of its time. A table comes round to the same bytes once its continuity counter has gone
// round, so an old copy handed over again may carry the very bytes and counter of the table's next copy: only its
// spacing from the copy before tells the two apart. Used on the member's thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ulvo {

class table_spacing {
 public:
  // The member lost something since the datagram before that told a place; taken with the first after the loss that
  // does, before its tables. It forgets the copy before of every table for all but its copy handed over again (below).
  void take_loss();

  // Each datagram of the member that tells a place, in its order, by the time that its pace gives it and its
  // fingerprint, for each table whose section it starts: with stuffing alone beside, or other tables, or a piece of
  // video or sound, for a multiplexer gives some tables datagrams of their own and slips others in where room is left.
  // Where it is a table's copy that came in its time, by the spacing that the table kept over its two copies before,
  // and the member delivered the very same bytes already since the copy before, short of that spacing by more than an
  // eighth: the arrival order of that one, which came out of its time. Where it is the table's first copy since a
  // loss, with the very bytes of its latest copy before the loss, far inside a steady spacing: its own order, that
  // copy handed over again. 0 otherwise. The very same bytes come again within the spacing only where a datagram is
  // handed over again, or sent twice in a row, right after itself: a table's counter goes round only in sixteen copies,
  // and video and sound come again only where the stream loops.
  std::uint64_t copy_out_of_time(std::uint16_t pid, std::uint64_t order, std::int64_t arrival_ms,
                                 std::uint64_t fingerprint);

 private:
  struct table_pid {
    std::uint16_t pid = 0;
    // Its latest copy that came in its time; order 0 for none.
    std::uint64_t order = 0;
    std::int64_t arrival_ms = 0;
    std::uint64_t fingerprint = 0;
    // The latest copy since that one that came far inside the spacing; order 0 for none.
    std::uint64_t inside_order = 0;
    std::int64_t inside_ms = 0;
    std::uint64_t inside_fingerprint = 0;
    // The last two spacings, the newest first, in ms and in datagrams; 0 where not known.
    std::array<std::int64_t, 2> gap_ms{};
    std::array<std::uint64_t, 2> gap_orders{};
    // Its latest copy before the member's last loss, where the spacing was steady, until its first copy since;
    // fingerprint 0 for none.
    struct latest_before_loss {
      std::uint64_t fingerprint = 0;
      std::int64_t arrival_ms = 0;
      std::int64_t gap_ms = 0;
    } before_loss;
  };
  // A stream carries few tables: those of a multiplex of several programs mostly fit.
  static constexpr std::size_t most_tables = 16;

  std::array<table_pid, most_tables> tables_{};
  std::size_t next_replaced_ = 0;
};

}  // namespace ulvo
