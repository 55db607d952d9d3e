// Takes the place of libvlccore: the calls that the module makes of it are passed on to a test's player.
#pragma once

namespace ulvo::testing {

class player_core {
 public:
  virtual void log(void* object, int priority, const char* text) = 0;
  virtual void create_variable(void* object, const char* name, int type) = 0;
  virtual bool read_variable(void* object, const char* name, int type, void* value) = 0;
  virtual void destroy_variable(void* object, const char* name) = 0;
  virtual bool killed() = 0;

 protected:
  ~player_core() = default;
};

void attach_player_core(player_core* core);

}  // namespace ulvo::testing
