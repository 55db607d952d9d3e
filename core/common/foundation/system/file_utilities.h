// File operations that report failure by their result alone, and checks of names that come from outside.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulvo {

bool copy_file_overwriting(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies all it can, over what is there. False when anything was left out.
bool copy_directory_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Appends the full path of each entry, without descending.
bool list_directory_entries(const std::filesystem::path& directory, std::vector<std::string>& entries);

// These succeed when there is nothing to do. remove_file_path also takes an empty directory.
bool remove_file_path(const std::filesystem::path& path);
bool remove_tree(const std::filesystem::path& path);
bool create_directory_tree(const std::filesystem::path& path);

// Printable ASCII that Windows allows as one file's name, and not a device's name.
bool is_valid_file_name(std::string_view name);
// Has no drive, no step to a parent and no character that Windows forbids. It may begin at the root.
bool is_valid_path(std::string_view path);

}  // namespace ulvo
