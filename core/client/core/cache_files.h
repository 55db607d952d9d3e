// Opens a client's cache files. Each is made anew, unless the client still has it open: a connection may be reading
// from it, and would get zeros in place of its stream.
#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ulvo {

class cache_files {
 public:
  // Null if the file cannot be made. Any thread may call it.
  std::shared_ptr<std::FILE> open(const std::string& name);

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::weak_ptr<std::FILE>> opened_;
};

}  // namespace ulvo
