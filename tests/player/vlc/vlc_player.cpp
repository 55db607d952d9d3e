#include "player/vlc/vlc_player.h"

#include <unistd.h>

#include <csignal>

namespace ulvo::testing {

namespace fs = std::filesystem;

vlc_home::vlc_home() {
  fs::permissions(folder_.path(), fs::perms::all);
  fs::copy(build_folder() / "plugins", folder_ / "plugins");
}

std::vector<std::string> vlc_home::command(const std::vector<std::string>& arguments) const {
  std::vector<std::string> words;
  if (geteuid() == 0) words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig=keep"};
  words.insert(words.end(), {"env", "-i", "PATH=/usr/bin", "HOME=" + folder_.path().string(),
                             "VLC_PLUGIN_PATH=" + path_of("plugins"), "SSL_CERT_FILE=" + path_of("trusted.pem"),  //
                             "vlc", "--intf=dummy", "--no-color", "--no-dbus", "--play-and-exit"});
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

byte_vector vlc_home::dump(const std::string& address, std::size_t size, std::vector<std::string> options) const {
  const fs::path file = folder_ / "dump.ts";
  fs::remove(file);
  options.insert(options.end(), {"--demux=dump", "--demuxdump-file=" + file.string(), address});
  child_process vlc(command(options));

  const auto is_done = [&] {
    std::error_code missing;
    const auto written = fs::file_size(file, missing);
    return (!missing && written >= size) || vlc.wait({});
  };
  EXPECT_TRUE(wait_until(is_done)) << vlc.errors();
  vlc.send_signal(SIGINT);
  EXPECT_TRUE(vlc.wait()) << vlc.errors();

  byte_vector bytes = fs::exists(file) ? read_file(file) : byte_vector{};
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

}  // namespace ulvo::testing
