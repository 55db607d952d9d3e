// What the player learns when it loads the module: its name, what it serves, its callbacks and its options.
#include <algorithm>

#include "options.h"
#include "texts.h"
#include "ulvo_access_plugin.h"

namespace ulvo::plugin {
namespace {

// Ranks this module among the others that offer the player the same "access" capability.
constexpr int access_score = 15;

// Describes the module through the player's single setter callback. The module entry has to be
// created first, since that call fills module_, on which the later module properties are set.
class descriptor {
 public:
  descriptor(vlc_set_cb setter, void* opaque) : setter_(setter), opaque_(opaque) {}

  // False if the player refuses a property of the module itself. It may refuse an option and still use the module.
  bool describe() {
    if (!describe_identity()) return false;
    add_heading(CONFIG_CATEGORY, CAT_INPUT);
    add_heading(CONFIG_SUBCATEGORY, SUBCAT_INPUT_ACCESS);
    if (!set(module_, VLC_MODULE_CB_OPEN, "AccessOpen", reinterpret_cast<void*>(AccessOpen)) ||
        !set(module_, VLC_MODULE_CB_CLOSE, "AccessClose", reinterpret_cast<void*>(AccessClose))) {
      return false;
    }
    for (const option& each : options::all) add_option(each);
    return true;
  }

 private:
  // The setter is variadic, so nothing converts an argument to the type the player reads. The
  // callers pass that type themselves: 1u for a count, std::int64_t for an item's number.
  bool set(void* target, int property, auto... values) { return setter_(opaque_, target, property, values...) == 0; }

  // The && chain fixes the order and stops at the first refusal, so no property is set on a module
  // that was not created.
  bool describe_identity() {
    // Each scheme goes in as an array of one name, hence the count of 1 and the address of the
    // pointer.
    const auto add_scheme = [this](const char* name) { return set(module_, VLC_MODULE_SHORTCUT, 1u, &name); };
    return set(nullptr, VLC_MODULE_CREATE, &module_) &&                    //
           set(module_, VLC_MODULE_NAME, host::module_name) &&             //
           set(module_, VLC_MODULE_SHORTNAME, "Ulvo") &&                   //
           set(module_, VLC_MODULE_DESCRIPTION, plugin_version_text()) &&  //
           set(module_, VLC_MODULE_HELP, plugin_version_text()) &&         //
           std::ranges::all_of(shortcuts, add_scheme) &&                   //
           set(module_, VLC_MODULE_CAPABILITY, "access") &&                //
           set(module_, VLC_MODULE_SCORE, access_score);
  }

  void add_heading(int type, std::int64_t number) {
    void* item = nullptr;
    if (set(nullptr, VLC_CONFIG_CREATE, type, &item)) set(item, VLC_CONFIG_VALUE, number);
  }

  // A refused item is skipped and the remaining options are still added; results after creation
  // are ignored for the same reason.
  void add_option(const option& added) {
    void* item = nullptr;
    if (!set(nullptr, VLC_CONFIG_CREATE, added.type, &item)) return;
    set(item, VLC_CONFIG_DESC, added.text, added.long_text);
    if (added.advanced && host::has_advanced_options) set(item, VLC_CONFIG_ADVANCED);
    set(item, VLC_CONFIG_NAME, added.name);
    // The default travels as std::int64_t. Flags get no default call here and so start off.
    if (added.type == CONFIG_ITEM_INTEGER) set(item, VLC_CONFIG_VALUE, added.integer_default);
    if (added.type == CONFIG_ITEM_PASSWORD) set(item, VLC_CONFIG_VALUE, "");
  }

  vlc_set_cb setter_;
  void* opaque_;
  void* module_ = nullptr;
};

}  // namespace
}  // namespace ulvo::plugin

extern "C" {

// The macro adds the interface's suffix to the exported name, for example vlc_entry__3_0_0f, so a
// build offers itself to one interface only.
ULVO_API int ULVO_VLC_SYMBOL(vlc_entry)(vlc_set_cb setter, void* opaque) {
  return ulvo::plugin::descriptor(setter, opaque).describe() ? VLC_SUCCESS : VLC_EGENERIC;
}

ULVO_API const char* ULVO_VLC_SYMBOL(vlc_entry_copyright)() { return "Copyright (C) the Ulvo authors"; }

ULVO_API const char* ULVO_VLC_SYMBOL(vlc_entry_license)() { return "See the terms under which you received Ulvo."; }
}
