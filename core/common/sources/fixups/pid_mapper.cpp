/*
 * Turns the error codes of a PID mapper into sentences for a log or a user. Both PIDs are made
 * into text before the code is looked at, and the chosen message then names the source, the
 * target, both or neither. The functions keep no state, so any thread may call them.
 */
#include "sources/fixups/pid_mapper.h"

#include <iomanip>
#include <sstream>

namespace ulvo {

// A PID has 13 bits, so the top bit of the 16 is free to mark one that is not known. For example,
// 8191 gives "0x1FFF (8191)", while 0x8000 gives "Unknown".
std::string pid_text(std::uint16_t pid) {
  constexpr std::uint16_t unknown_bit = 0x8000;
  if ((pid & unknown_bit) != 0) return "Unknown";
  std::ostringstream text;
  // The width holds for the next output only, so it is set directly before the number: 17 comes
  // out as 0x0011.
  text << "0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(4) << pid;
  return text.str() + " (" + std::to_string(pid) + ")";
}

// The switch has no default, which lets a compiler warn when a new error has no text. The value
// none, and a number outside the enumeration, end in the empty string.
std::string format_pid_map_error(pid_map_error code, std::uint16_t source_pid, std::uint16_t target_pid) {
  const std::string source = pid_text(source_pid);
  const std::string target = pid_text(target_pid);
  switch (code) {
    using enum pid_map_error;
    case none: break;
    case empty_pat: return "PAT Table is empty";
    case empty_pmt: return "PMT Table is empty";
    case pcr_pid_removed: return "Can't remove PCR PID " + source;
    case target_exists: return "Target PID " + target + " already exist in stream";
    case target_repeated: return "Target PID " + target + " was mapped more than once";
    case target_reserved: return "PID " + target + " is reserved and cannot be used as target";
    case foreign_program: return "Source PID " + source + " detected on foreign program";
    case mixed_program_rules: return "Unknown Program rule used along with specific Program rule(s)";
    case unknown_program_in_mpts: return "Unknown Program rule in MPTS stream";
    case no_program: return "Unknown Program rule used but no program detected in PAT table";
    case invalid_target: return "PID " + source + " mapped to invlalid target PID " + target;
    case no_video_pid: return "Failed to match PCR PID to video PID. No video PID detected";
    case video_pid_removed: return "Failed to match PCR PID to video PID. Video PID removed";
    case pat_not_generated: return "Failed to generate PAT table";
    case pmt_not_generated: return "Failed to generate PMT table";
    case duplicate_program: return "Duplicate program number in PAT table";
    case waiting_for_pmt: return "Waiting for PMT table to be parsed";
    case pmt_pid_removed: return "PMT PID marked to remove/null";
    case no_pcr_pid: return "No PCR PID in PMT table";
    case pcr_not_on_video: return "Can't match PCR to video PID. PCR is carried by a non video ES. Use PID-MAP source";
  }
  return "";
}

}  // namespace ulvo
