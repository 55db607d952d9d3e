/*
 * Reads processor times from /proc/stat and memory from sysinfo, and converts both to the units of
 * the shared records.
 */
#include "platform/machine_load.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace ulvo::platform {

std::optional<processor_times> read_processor_times() {
  std::ifstream stat("/proc/stat");
  std::string label;
  std::int64_t user = 0, nice = 0, system = 0, idle = 0, io_wait = 0, interrupts = 0, soft_interrupts = 0, stolen = 0;
  // The first line of the file, labelled "cpu", is the sum over all processors. If any field is
  // missing the stream fails, and the check below returns nothing.
  stat >> label >> user >> nice >> system >> idle >> io_wait >> interrupts >> soft_interrupts >> stolen;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (!stat || label != "cpu" || ticks_per_second <= 0) return std::nullopt;

  // At 100 ticks per second, one tick is 100'000 units.
  const std::int64_t units_per_tick = processor_times::units_per_second / ticks_per_second;
  return processor_times{
      .idle = (idle + io_wait) * units_per_tick,
      .kernel = (idle + io_wait + system + interrupts + soft_interrupts + stolen) * units_per_tick,
      .user = (user + nice) * units_per_tick,
  };
}

std::optional<memory_status> read_memory_status() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0 || info.totalram == 0) return std::nullopt;
  // sysinfo counts in blocks of mem_unit bytes. Widening before the multiplication keeps a 32-bit
  // build from overflowing.
  const std::uint64_t total = std::uint64_t{info.totalram} * info.mem_unit;
  const std::uint64_t available = (std::uint64_t{info.freeram} + info.bufferram) * info.mem_unit;
  return memory_status{
      .total_bytes = total,
      .available_bytes = available,
      .load_percent = 100.0 * static_cast<double>(total - available) / static_cast<double>(total),
  };
}

}  // namespace ulvo::platform
