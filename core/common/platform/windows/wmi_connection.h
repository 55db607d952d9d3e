// A connection to the machine's management instrumentation, for the thread that made it.
#pragma once

#include <windows.h>

// Needs the types of windows.h.
#include <wbemidl.h>
#include <wrl/client.h>

#include <functional>
#include <string>

namespace ulvo::platform {

class wmi_row {
 public:
  explicit wmi_row(IWbemClassObject& object) : object_(object) {}

  // These leave `value` alone when the property is missing or of another type.
  bool read(const wchar_t* property, std::string& value) const;
  bool read(const wchar_t* property, int& value) const;

 private:
  IWbemClassObject& object_;
};

class wmi_connection {
 public:
  wmi_connection();
  ~wmi_connection();
  wmi_connection(const wmi_connection&) = delete;
  wmi_connection& operator=(const wmi_connection&) = delete;

  // False when the query fails, and when there is no connection: that is so on a thread of a
  // single-threaded apartment and in a process that has set its own COM security.
  bool for_each_row(const wchar_t* query, const std::function<void(const wmi_row&)>& visit) const;

 private:
  bool com_initialised_;
  Microsoft::WRL::ComPtr<IWbemServices> services_;
};

}  // namespace ulvo::platform
