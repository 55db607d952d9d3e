/*
 * Builds a private home for VLC, makes the command line that runs VLC in it, and collects what it
 * plays. The constructor fills the folder with the build's plug-ins and a mirror of the system's
 * VLC. command() points VLC at both through a fresh environment, and dump() runs such a command
 * until enough bytes are in a file.
 */
#include "player/vlc/vlc_player.h"

#include <unistd.h>

#include <csignal>

namespace ulvo::testing {

namespace fs = std::filesystem;

namespace {

bool is_ulvo_plugin(const fs::path& file) { return file.filename().string().find("ulvo") != std::string::npos; }

// VLC looks for its plug-ins in a folder beside the libvlccore that it has loaded, and then in VLC_PLUGIN_PATH. With
// its own copy of that library in `libraries`, it finds there a tree of links to the system's plug-ins.
void mirror_system_vlc(const fs::path& libraries) {
  const fs::path system_libraries = ULVO_VLC_LIBRARY_FOLDER;
  const fs::path system_plugins = ULVO_VLC_PLUGINS_FOLDER;
  // Keeps the distance between library and plug-ins: with libraries in /usr/lib and plug-ins in
  // /usr/lib/vlc/plugins, this is the folder vlc in `libraries`.
  const fs::path vlc_folder = libraries / fs::relative(system_plugins.parent_path(), system_libraries);
  fs::create_directories(vlc_folder);
  for (const fs::directory_entry& entry : fs::directory_iterator(system_libraries)) {
    if (entry.path().filename().string().starts_with("libvlccore.so")) {
      fs::copy(entry.path(), libraries / entry.path().filename(), fs::copy_options::copy_symlinks);
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(system_plugins.parent_path())) {
    if (entry.path() != system_plugins) fs::create_symlink(entry.path(), vlc_folder / entry.path().filename());
  }
  // A folder comes before its contents, so it exists when links are made in it.
  for (auto entry = fs::recursive_directory_iterator(system_plugins); entry != fs::recursive_directory_iterator();
       ++entry) {
    const fs::path mirrored = vlc_folder / fs::relative(entry->path(), system_plugins.parent_path());
    if (entry->is_directory()) {
      fs::create_directories(mirrored);
    } else if (!is_ulvo_plugin(entry->path())) {
      fs::create_symlink(entry->path(), mirrored);
    }
  }
}

}  // namespace

vlc_home::vlc_home() {
  // The unprivileged user must be able to enter the folder and write the dump there.
  fs::permissions(folder_.path(), fs::perms::all);
  fs::copy(build_folder() / "plugins", folder_ / "plugins");
  mirror_system_vlc(folder_ / "lib");
}

std::vector<std::string> vlc_home::command(const std::vector<std::string>& arguments) const {
  std::vector<std::string> words;
  if (geteuid() == 0) words = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig=keep"};
  words.insert(words.end(),
               {"env", "-i", "PATH=/usr/bin", "HOME=" + folder_.path().string(), "LD_LIBRARY_PATH=" + path_of("lib"),
                "VLC_PLUGIN_PATH=" + path_of("plugins"), "SSL_CERT_FILE=" + path_of("trusted.pem"),  //
                "vlc", "--intf=dummy", "--no-color", "--no-dbus", "--play-and-exit"});
  // These come last, so that a caller's --intf takes the place of the dummy one.
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

byte_vector vlc_home::dump(const std::string& address, std::size_t size, std::vector<std::string> options) const {
  const fs::path file = folder_ / "dump.ts";
  // What an earlier dump left would count as written at once.
  fs::remove(file);
  options.insert(options.end(), {"--demux=dump", "--demuxdump-file=" + file.string(), address});
  child_process vlc(command(options));

  const auto is_done = [&] {
    std::error_code missing;
    const auto written = fs::file_size(file, missing);
    // A file that does not exist yet counts as not done. VLC's own end stops the wait too, as a
    // short stream never reaches `size`.
    return (!missing && written >= size) || vlc.wait({});
  };
  EXPECT_TRUE(wait_until(is_done)) << vlc.errors();
  vlc.send_signal(SIGINT);
  EXPECT_TRUE(vlc.wait()) << vlc.errors();

  byte_vector bytes = fs::exists(file) ? read_file(file) : byte_vector{};
  // VLC may write on until the signal takes effect: with `size` 100, 120 bytes are cut to 100,
  // while 80 stay 80 and show the shortfall.
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

}  // namespace ulvo::testing
