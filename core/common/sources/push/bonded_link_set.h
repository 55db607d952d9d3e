// The links of a bonded push in the order of their joining, and the history of each path. Any thread may read them;
// the bonded source changes them under its lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sources/bonding_info.h"
#include "sources/guarded.h"

namespace ulvo {

class push_source_bonded_link;

class bonded_link_set {
 public:
  using link_ptr = std::shared_ptr<push_source_bonded_link>;
  using link_list = std::vector<link_ptr>;

  // The links of one moment. It stays as it is, and keeps them alive, whatever happens to the set.
  class snapshot {
   public:
    explicit snapshot(link_list links = {}) : links_(std::make_shared<const link_list>(std::move(links))) {}

    link_list::const_iterator begin() const { return links_->begin(); }
    link_list::const_iterator end() const { return links_->end(); }
    bool empty() const { return links_->empty(); }

   private:
    std::shared_ptr<const link_list> links_;
  };

  snapshot current() const { return links_.load(); }
  bonding_info history() const { return history_.load(); }
  // The first link of that path; null when there is none.
  link_ptr find(const std::string& remote) const;

  void add(const link_ptr& link);
  // False when it was not there. The history counts the removal all the same.
  bool remove(const link_ptr& link);
  snapshot take_all();

 private:
  guarded<snapshot> links_{snapshot()};
  guarded<bonding_info> history_;
};

}  // namespace ulvo
