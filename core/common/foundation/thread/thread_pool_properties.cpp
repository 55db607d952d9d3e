/*
 * Works out which processors a pool's thread may run on and binds the calling thread to them. The
 * set is spread into a list of processor numbers, from which a distributing pool picks one by
 * thread index; otherwise the thread gets the whole set. An empty set counts as success and
 * changes nothing.
 */
#include "foundation/thread/thread_pool_properties.h"

#include <cstdint>
#include <vector>

#include "foundation/log/log.h"
#include "platform/thread.h"

namespace ulvo {
namespace {

constexpr std::size_t selectable_processors = 8;
constexpr std::string_view log_name = "thread_pool_properties::set_this_thread_affinity ";

std::vector<std::size_t> members_of(const processor_set& processors) {
  std::vector<std::size_t> members;
  for (std::size_t processor = 0; processor < processors.size(); ++processor) {
    if (processors[processor]) members.push_back(processor);
  }
  return members;
}

}  // namespace

processor_set thread_pool_properties::mask_for(std::size_t thread_index) const {
  if (!distribute || processors.none()) return processors;
  // The index wraps round: with processors 2, 5 and 7, thread 4 gets 5, as 4 % 3 is 1.
  return processor_set{}.set(members_of(processors)[thread_index % processors.count()]);
}

bool thread_pool_properties::set_this_thread_affinity(std::size_t thread_index, std::string_view label) const {
  const std::vector<std::size_t> members = members_of(processors);
  if (members.empty()) {
    ULVO_LOG_INFO(log_module::general) << log_name << label << ' ' << thread_index << " default affinity";
    return true;
  }
  const processor_set mask = mask_for(thread_index);
  // The list ascends, so its last entry is the highest. The whole set is judged, even when this
  // thread gets just one member. Testing this first also keeps to_ulong() from throwing on high
  // bits.
  const bool in_range = members.back() < selectable_processors;
  if (!in_range || !platform::set_current_thread_affinity(static_cast<std::uint32_t>(mask.to_ulong()))) {
    ULVO_LOG_ERROR(log_module::general) << log_name << "failed mask " << (in_range ? "refused" : "out of range")
                                        << ", thread=" << label << " num=" << thread_index << " mask=" << mask;
    return false;
  }
  ULVO_LOG_INFO(log_module::general) << log_name << "ok, thread=" << label << " num=" << thread_index
                                     << " mask=" << mask << " first=" << members.front() << " last=" << members.back()
                                     << " set=" << mask.count();
  return true;
}

}  // namespace ulvo
