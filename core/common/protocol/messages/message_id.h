// The identifiers of the control messages. A reply carries the identifier of its request.
#pragma once

#include <cstdint>

namespace ulvo {

enum class message_id : std::uint32_t {
  none = 0,

  V2_PAUSE = 104,
  V2_RESUME = 105,
  V2_REPULL_SOURCE = 110,
  V2_MSG_114 = 114,
  V2_CONFIG_MULTICAST = 115,
  V2_STOP_MULTICAST = 118,
  V2_SET_PLAYRATE = 119,
  V2_MSG_122 = 122,
  V2_MIGRATE_REQUEST = 124,

  V2_KEEP_ALIVE_2 = 200,
  V2_PUSH_SOURCE = 202,
  V2_P2P_TARGET = 203,
  V2_SOURCE_UPDATE = 204,
  V2_SEEK = 205,
  V2_DISCONNECT = 206,
  V2_SET_BITRATE = 207,
  V2_STOP_ON_DROP = 208,
  V2_FILE_INFO_UPDATE = 209,
  V2_PULL_SOURCE_2 = 210,
  V2_CHANGE_SOURCE_2 = 211,
  V2_KEY_EXCHANGE = 212,
  V2_MSG_217 = 217,  // A bonded push: one stream over several links.
  V2_MSG_218 = 218,  // One further link of a bonded push.
  V2_P2P_KEEP_ALIVE = 220,
  V2_P2P_STATUS = 221,
  V2_P2P_PING = 222,
  V2_MSG_223 = 223,  // Handled as V2_PUSH_SOURCE.
  V2_MSG_224 = 224,  // Handled as V2_PUSH_SOURCE.
  V2_MULTIPLEX_ADD = 231,
  V2_ALT_KEEP_ALIVE = 233,
  V2_LAST_PACKET = 240,
  V2_MSG_241 = 241,
  V2_CONFIG_MULTICAST_NEW = 242,
  V2_MSG_243 = 243,  // Carries the sync value.
  V2_MSG_250 = 250,
  V2_CUSTOM_MESSAGE = 270,

  V2_MSG_600 = 600,
  V2_MSG_601 = 601,
  V2_MSG_602 = 602,
  V2_MSG_603 = 603,
  V2_MSG_604 = 604,
  V2_MSG_605 = 605,
  V2_MSG_606 = 606,
  V2_MSG_607 = 607,
  V2_MSG_700 = 700,
  V2_MSG_701 = 701,
  V2_REFLECTOR_CONFIG = 703,
};

// The requests with lower identifiers are older than the header's build field and go without it.
constexpr bool carries_sender_build(message_id id) { return id >= message_id::V2_KEEP_ALIVE_2; }

}  // namespace ulvo
