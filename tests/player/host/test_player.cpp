#include "player/host/test_player.h"

#include <vlc_common.h>  // The other headers of the player need it first.

#include <vlc_plugin.h>
#include <vlc_stream.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace ulvo::testing {
namespace {

struct stream_layout {
  std::size_t name, location, read, seek, control, size;
};

stream_layout layout_of(player_interface version) {
  if (version == player_interface::v3) {
    return {offsetof(stream_t, psz_name), offsetof(stream_t, psz_location), offsetof(stream_t, pf_read),
            offsetof(stream_t, pf_seek),  offsetof(stream_t, pf_control),   sizeof(stream_t)};
  }
  return sizeof(void*) == 8 ? stream_layout{24, 40, 88, 120, 128, 144} : stream_layout{12, 20, 44, 60, 64, 72};
}

vlc_object_t parent_object;

[[noreturn]] void misuse(const std::string& what) {
  std::fprintf(stderr, "The module %s\n", what.c_str());
  std::abort();
}

}  // namespace

test_player::test_player(module_entry entry, player_interface version, std::size_t refused_call)
    : version_(version), refused_call_(refused_call) {
  attach_player_core(this);
  descriptor_result_ = entry(set_property, this);
}

test_player::~test_player() { attach_player_core(nullptr); }

// Writes each call down as its property code in hexadecimal and its arguments.
int test_player::set_property(void* opaque, void* target, int property, ...) {
  test_player& self = *static_cast<test_player*>(opaque);
  static int module_handle;
  static int item_type;
  const bool creates = property == VLC_MODULE_CREATE || property == VLC_CONFIG_CREATE;
  if (target != (creates ? nullptr : property < VLC_CONFIG_NAME ? &module_handle : &item_type)) {
    misuse("set a property on the wrong target");
  }

  std::ostringstream call;
  call << std::hex << property;
  va_list arguments;
  va_start(arguments, property);
  const auto text = [&] {
    const std::string value = va_arg(arguments, const char*);
    call << " " << value;
    return value;
  };
  switch (property) {
    case VLC_MODULE_CREATE: *va_arg(arguments, void**) = &module_handle; break;
    case VLC_CONFIG_CREATE:
      item_type = va_arg(arguments, int);
      call << " " << item_type;
      *va_arg(arguments, void**) = &item_type;
      break;
    case VLC_MODULE_SHORTCUT:
      call << " " << va_arg(arguments, unsigned);
      call << " " << *va_arg(arguments, const char**);
      break;
    case VLC_MODULE_SCORE: call << " " << std::dec << va_arg(arguments, int); break;
    case VLC_MODULE_CB_OPEN:
      text();
      self.open_ = reinterpret_cast<int (*)(void*)>(va_arg(arguments, void*));
      break;
    case VLC_MODULE_CB_CLOSE:
      text();
      self.close_ = reinterpret_cast<void (*)(void*)>(va_arg(arguments, void*));
      break;
    case VLC_CONFIG_NAME: self.described_option_ = text(); break;
    case VLC_CONFIG_VALUE:
      if (item_type & CONFIG_ITEM_STRING) {
        self.defaults_[self.described_option_] = text();
      } else {
        const std::int64_t number = va_arg(arguments, std::int64_t);
        call << " " << std::dec << number;
        self.defaults_[self.described_option_] = number;
      }
      break;
    case VLC_CONFIG_ADVANCED:
    case VLC_CONFIG_DESC: break;
    default: text();
  }
  va_end(arguments);
  self.descriptor_calls_.push_back(call.str());
  return self.descriptor_calls_.size() == self.refused_call_ ? -1 : 0;
}

std::unique_ptr<test_player::stream> test_player::open(const std::string& address, option_values options) {
  options.insert(defaults_.begin(), defaults_.end());
  auto opened = std::make_unique<stream>(*this, address, std::move(options));
  opened->is_open_ = open_(opened->object()) == 0;
  return opened->is_open_ ? std::move(opened) : nullptr;
}

std::vector<player_message> test_player::messages() const {
  const std::lock_guard lock(mutex_);
  return messages_;
}

std::string test_player::log_text(int at_priority) const {
  std::string text;
  for (const player_message& message : messages()) {
    if (message.priority == at_priority) text += message.text + "\n";
  }
  return text;
}

void test_player::log(void* object, int priority, const char* text) {
  const std::lock_guard lock(mutex_);
  const bool to_parent = object == &parent_object;
  if (!to_parent && !streams_.contains(object)) misuse(std::string("logged to a stream that is gone: ") + text);
  messages_.push_back({to_parent, priority, text});
}

void test_player::create_variable(void* object, const char* name, int type) {
  const std::lock_guard lock(mutex_);
  if (type & VLC_VAR_DOINHERIT) streams_.at(object)->variables_.insert(name);
}

bool test_player::read_variable(void* object, const char* name, int type, void* value) {
  const std::lock_guard lock(mutex_);
  stream& asker = *streams_.at(object);
  if (!asker.variables_.contains(name)) return false;
  vlc_value_t& result = *static_cast<vlc_value_t*>(value);
  if (type == VLC_VAR_STRING) result.psz_string = strdup(std::get<std::string>(asker.options_[name]).c_str());
  if (type == VLC_VAR_INTEGER) result.i_int = std::get<std::int64_t>(asker.options_[name]);
  if (type == VLC_VAR_BOOL) result.b_bool = std::get<std::int64_t>(asker.options_[name]) != 0;
  return true;
}

void test_player::destroy_variable(void* object, const char* name) {
  const std::lock_guard lock(mutex_);
  if (!streams_.at(object)->variables_.extract(name)) misuse("destroyed a variable that it had not made");
}

test_player::stream::stream(test_player& player, const std::string& address, option_values options)
    : player_(player),
      access_name_(address.substr(0, address.find("://"))),
      location_(address.substr(access_name_.size() + 3)),
      options_(std::move(options)) {
  const stream_layout layout = layout_of(player.version_);
  object_.resize(layout.size / sizeof(void*));
  object_[layout.name / sizeof(void*)] = access_name_.data();
  object_[layout.location / sizeof(void*)] = location_.data();
  if (player.version_ == player_interface::v3) object_[offsetof(stream_t, obj.parent) / sizeof(void*)] = &parent_object;

  const std::lock_guard lock(player_.mutex_);
  player_.streams_[object()] = this;
}

test_player::stream::~stream() {
  if (is_open_) player_.close_(object());
  const std::lock_guard lock(player_.mutex_);
  player_.streams_.erase(object());
}

template <class Field>
Field test_player::stream::field(std::size_t offset) const {
  return reinterpret_cast<Field>(object_[offset / sizeof(void*)]);
}

std::vector<std::uint8_t> test_player::stream::read(std::size_t offered) {
  std::vector<std::uint8_t> bytes(offered);
  const auto call = field<decltype(stream_t::pf_read)>(layout_of(player_.version_).read);
  bytes.resize(call(static_cast<stream_t*>(object()), bytes.data(), offered));
  return bytes;
}

std::vector<std::uint8_t> test_player::stream::read_all(std::size_t count) {
  constexpr std::size_t largest_offer = 65536;
  std::vector<std::uint8_t> all;
  while (all.size() < count) {
    const std::vector<std::uint8_t> more = read(std::min(count - all.size(), largest_offer));
    if (more.empty()) break;
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

bool test_player::stream::has_seek() const { return field<void*>(layout_of(player_.version_).seek) != nullptr; }

int test_player::stream::seek(std::uint64_t position) {
  const auto call = field<decltype(stream_t::pf_seek)>(layout_of(player_.version_).seek);
  return call(static_cast<stream_t*>(object()), position);
}

int test_player::stream::control(int query, ...) {
  const auto call = field<decltype(stream_t::pf_control)>(layout_of(player_.version_).control);
  va_list arguments;
  va_start(arguments, query);
  const int result = call(static_cast<stream_t*>(object()), query, arguments);
  va_end(arguments);
  return result;
}

}  // namespace ulvo::testing
