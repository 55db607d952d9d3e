// The rest of the protocol's vocabulary: records that other kinds of node exchange. A receiver can read and write
// them but neither sends them nor acts on them, and their members are named for their form, not their meaning.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/ulvo_guid.h"
#include "protocol/encoding/record_layout.h"
#include "protocol/messages/message_header.h"
#include "protocol/messages/version_info.h"

namespace ulvo {

template <class Header>
struct basic_msg241 {
  Header header{message_id::V2_MSG_241};
  version_info version = version_info::current();
  std::uint16_t value = 0;

  static void layout(auto& io, auto& self) {
    io.forget(self.version);
    io.header(self.header);
    io.fields(self.version, self.value);
  }
};

using msg241 = basic_msg241<message_header>;
using msg241_reply = basic_msg241<reply_header>;

template <class Header>
struct basic_msg250 {
  Header header{message_id::V2_MSG_250};
  std::uint16_t value = 0;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.value);
  }
};

using msg250 = basic_msg250<message_header>;
using msg250_reply = basic_msg250<reply_header>;

struct msg600 {
  struct entry {
    std::array<std::string, 2> texts;
    std::uint16_t value = 0;
    std::uint8_t option = 0;

    static void layout(auto& io, auto& self) { io.fields(self.texts, self.value, self.option); }
  };

  message_header header{message_id::V2_MSG_600};
  node_guid id;
  std::uint32_t value = 0;
  std::uint64_t counter = 0;
  std::array<std::uint32_t, 2> words{};
  std::string text;
  std::array<std::uint8_t, 3> options{};
  std::vector<entry> entries;

  static void layout(auto& io, auto& self) {
    auto count = saturated<std::uint32_t>(self.entries.size());

    io.header(self.header);
    io.fields(self.id, self.value, self.counter, self.words, self.text, self.options, count);
    io.elements(self.entries, count);
  }
};

struct msg601 {
  struct entry {
    std::uint32_t key = 0;
    std::string name;
    std::uint16_t value = 0;
    std::string text;
    std::uint8_t option = 0;

    static void layout(auto& io, auto& self) { io.fields(self.key, self.name, self.value, self.text, self.option); }
  };

  struct member {
    std::string name;
    std::uint32_t value = 0;

    static void layout(auto& io, auto& self) { io.fields(self.name, self.value); }
  };

  struct group {
    std::string name;
    std::vector<member> members;

    static void layout(auto& io, auto& self) { io.fields(self.name, self.members); }
  };

  message_header header{message_id::V2_MSG_601};
  node_guid id;
  std::array<std::uint32_t, 2> words{};
  std::array<std::string, 2> texts;
  std::array<std::uint16_t, 2> short_values{};
  std::array<std::uint64_t, 4> counters{};
  std::array<std::uint8_t, 4> options{};
  bool first_flag = false;
  bool second_flag = false;
  std::vector<entry> entries;
  std::vector<group> groups;
  std::array<std::uint8_t, 2> last_options{};

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id, self.words, self.texts, self.short_values, self.counters, self.options);
    io.flags(self.first_flag, self.second_flag);
    io.fields(self.entries, self.groups, self.last_options);
  }
};

template <message_id Id>
struct identifier_msg {
  message_header header{Id};
  node_guid id;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id);
  }
};

using msg602 = identifier_msg<message_id::V2_MSG_602>;
using msg604 = identifier_msg<message_id::V2_MSG_604>;
using msg607 = identifier_msg<message_id::V2_MSG_607>;

struct msg603 {
  message_header header{message_id::V2_MSG_603};
  node_guid id;
  node_guid other_id;
  std::string name;
  std::uint16_t value = 0;
  std::string text;
  bool flag = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id, self.other_id, self.name, self.value, self.text);
    io.flags(self.flag);
  }
};

struct msg605 {
  message_header header{message_id::V2_MSG_605};
  node_guid id;
  std::string text;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id, self.text);
  }
};

struct msg606 {
  message_header header{message_id::V2_MSG_606};
  node_guid id;
  std::string text;
  std::uint32_t value = 0;
  bool flag = false;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id, self.text, self.value);
    io.flags(self.flag);
  }
};

// Answered with a bare reply_header.
template <message_id Id>
struct node_texts_msg {
  message_header header{Id};
  node_guid id;
  std::array<std::string, 2> texts;

  static void layout(auto& io, auto& self) {
    io.header(self.header);
    io.fields(self.id, self.texts);
  }
};

using msg700 = node_texts_msg<message_id::V2_MSG_700>;
using msg701 = node_texts_msg<message_id::V2_MSG_701>;

// Entries beyond max_entries are not written, and read_whole refuses a reply that announces more.
struct reflector_config_reply {
  static constexpr std::size_t max_entries = 10;

  struct entry {
    std::string text;
    std::uint16_t value = 0;

    static void layout(auto& io, auto& self) { io.fields(self.text, self.value); }
  };

  reply_header header{message_id::V2_REFLECTOR_CONFIG};
  std::string name;
  std::vector<entry> entries;

  static void layout(auto& io, auto& self) {
    auto count = static_cast<std::uint8_t>(std::min(self.entries.size(), max_entries));

    io.header(self.header);
    io.fields(self.name, count);
    io.require(count <= max_entries);
    io.elements(self.entries, count);
  }
};

}  // namespace ulvo
