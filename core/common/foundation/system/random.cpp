#include "foundation/system/random.h"

#include <limits>
#include <mutex>
#include <random>

namespace ulvo {
namespace {

// One engine of each type, seeded on first use so that loading the library opens no random device.
template <typename Engine>
int draw_from(int lowest, int highest) {
  static std::mutex mutex;
  static Engine engine(std::random_device{}());
  const std::lock_guard lock(mutex);
  return std::uniform_int_distribution(lowest, highest)(engine);
}

}  // namespace

int random_in_range(int lowest, int highest) { return draw_from<std::mt19937>(lowest, highest); }

int startup_random_generator::draw() { return draw_from<std::minstd_rand>(0, std::numeric_limits<int>::max()); }

}  // namespace ulvo
