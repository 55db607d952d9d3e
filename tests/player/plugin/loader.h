// Loads plug-in files as a player does.
#pragma once

#include <string>
#include <vector>

#include "player/host/test_player.h"

namespace ulvo::testing {

struct plugin_file {
  std::string name;
  player_interface version;
};

// Those that this platform's build makes.
std::vector<plugin_file> plugin_files();

// Throws if the file cannot be loaded.
void* load_library(const std::string& path);
void* find_symbol(void* library, const char* name);
void unload_library(void* library);
bool is_loaded(const std::string& path);

int thread_count();

// What a plug-in's identifier is to show of this computer's name, read here with room to spare. A Windows name has at
// most 14 characters, and a longer one shows not at all; a longer host name elsewhere shows its first 14.
std::string computer_name_in_identifier();

}  // namespace ulvo::testing
