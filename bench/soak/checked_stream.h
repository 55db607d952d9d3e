// A connection to a clip_sender that compares every byte that it reads with the clip.
#pragma once

#include "soak/clip_sender.h"
#include "support/client.h"

namespace ulvo::bench {

class checked_stream {
 public:
  checked_stream(const route& way, const std::string& url, octet_view clip, std::chrono::milliseconds latency);

  // Reads what is waiting. Throws on a wrong byte, on a failed connection, and when nothing has come for too long.
  void drain();

  std::uint64_t bytes_checked() const { return bytes_checked_; }
  void print_totals() const;

 private:
  void check(octet_view bytes);
  [[noreturn]] void fail_at(std::uint64_t position, octet_view came) const;
  std::string counted_losses() const;
  [[noreturn]] void fail(const std::string& what) const;

  const char* name_;
  octet_view clip_;
  client client_;
  std::uint64_t bytes_checked_ = 0;
  std::chrono::steady_clock::time_point last_data_ = std::chrono::steady_clock::now();
};

}  // namespace ulvo::bench
