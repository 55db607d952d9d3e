// The end of a client's log lines: " this=0x... id=...". Any thread may write it to a stream.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "sources/guarded.h"

namespace ulvo {

class client_log_tag {
 public:
  explicit client_log_tag(const void* client) : client_(client) {}

  std::string id() const { return id_.load(); }
  void set_id(std::string id) { id_.store(std::move(id)); }

  friend std::ostream& operator<<(std::ostream& out, const client_log_tag& tag) {
    return out << " this=" << tag.client_ << " id=" << tag.id();
  }

 private:
  const void* const client_;
  guarded<std::string> id_;
};

}  // namespace ulvo
