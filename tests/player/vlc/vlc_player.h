// Real VLC with our plug-in, without a window.
#pragma once

#include <string>
#include <vector>

#include "support/posix/child_process.h"

namespace ulvo::testing {

// VLC's home: a folder with a copy of the plug-in, open to the unprivileged user that VLC insists on. VLC takes the
// system's plug-ins from a copy of its own folder that leaves out any Ulvo plug-in installed there, so that only the
// one of this build is tried.
class vlc_home {
 public:
  vlc_home();

  std::vector<std::string> command(const std::vector<std::string>& arguments) const;
  std::string path_of(std::string_view name) const { return folder_ / name; }

  // Plays the address until VLC has written `size` bytes of it to a file, or has ended, and gives those bytes.
  byte_vector dump(const std::string& address, std::size_t size, std::vector<std::string> options = {}) const;

 private:
  temporary_folder folder_;
};

}  // namespace ulvo::testing
