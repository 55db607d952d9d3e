#include "network/udp/shared_slot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace ulvo::testing {
namespace {

TEST(SharedSlot, ViewFollowsEveryReplacementAndLetsTheOldValueGo) {
  shared_slot<int> slot;
  shared_slot<int>::view view(slot);
  EXPECT_EQ(view.get(), nullptr);

  auto first = std::make_shared<int>(1);
  const std::weak_ptr<int> first_alive = first;
  slot.store(std::move(first));
  ASSERT_NE(view.get(), nullptr);
  EXPECT_EQ(*view.get(), 1);

  // The view still holds the first value, which nobody else does, until it looks again.
  slot.store(std::make_shared<int>(2));
  EXPECT_FALSE(first_alive.expired());
  EXPECT_EQ(*view.get(), 2);
  EXPECT_TRUE(first_alive.expired());

  slot.store(nullptr);
  EXPECT_EQ(view.get(), nullptr);
}

TEST(SharedSlot, ViewMadeAfterTheValueSeesIt) {
  shared_slot<int> slot(std::make_shared<int>(7));
  shared_slot<int>::view view(slot);
  ASSERT_NE(view.get(), nullptr);
  EXPECT_EQ(*view.get(), 7);
}

// Under ThreadSanitizer this also shows that a reader never sees a value that is being destroyed.
TEST(SharedSlot, ViewOnAnotherThreadSeesOnlyWholeValuesInTheOrderStored) {
  constexpr int last = 20'000;
  shared_slot<int> slot(std::make_shared<int>(0));
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int value = 1; value <= last; ++value) slot.store(std::make_shared<int>(value));
    stop = true;
  });

  shared_slot<int>::view view(slot);
  int seen = 0;
  bool in_order = true;
  while (!stop || seen != last) {
    const int value = *view.get();
    in_order = in_order && value >= seen;
    seen = value;
  }
  writer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(seen, last);
}

}  // namespace
}  // namespace ulvo::testing
