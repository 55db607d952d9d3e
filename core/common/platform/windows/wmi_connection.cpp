#include "platform/windows/wmi_connection.h"

#include <memory>

namespace ulvo::platform {
namespace {

using Microsoft::WRL::ComPtr;

struct free_com_text {
  void operator()(BSTR text) const { SysFreeString(text); }
};

std::unique_ptr<OLECHAR, free_com_text> com_text(const wchar_t* text) { return {SysAllocString(text), {}}; }

class property_value {
 public:
  property_value(IWbemClassObject& object, const wchar_t* property) {
    VariantInit(&value_);
    object.Get(property, 0, &value_, nullptr, nullptr);
  }
  ~property_value() { VariantClear(&value_); }
  property_value(const property_value&) = delete;
  property_value& operator=(const property_value&) = delete;

  const VARIANT* operator->() const { return &value_; }

 private:
  VARIANT value_{};
};

std::string ansi_text(BSTR text) {
  const auto length = static_cast<int>(SysStringLen(text));
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string converted(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, converted.data(), size, nullptr, nullptr);
  return converted;
}

ComPtr<IWbemServices> connect_to_services() {
  constexpr LONG any_authentication_service = -1;
  ComPtr<IWbemLocator> locator;
  ComPtr<IWbemServices> services;
  const bool connected =
      SUCCEEDED(CoInitializeSecurity(nullptr, any_authentication_service, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                     RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE, nullptr)) &&
      SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                 reinterpret_cast<void**>(locator.GetAddressOf()))) &&
      SUCCEEDED(locator->ConnectServer(com_text(L"ROOT\\CIMV2").get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                       services.GetAddressOf())) &&
      SUCCEEDED(CoSetProxyBlanket(services.Get(), RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                  RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE));
  if (!connected) services.Reset();
  return services;
}

}  // namespace

bool wmi_row::read(const wchar_t* property, std::string& value) const {
  const property_value found(object_, property);
  if (found->vt != VT_BSTR) return false;
  value = ansi_text(found->bstrVal);
  return true;
}

bool wmi_row::read(const wchar_t* property, int& value) const {
  const property_value found(object_, property);
  if (found->vt != VT_I4 && found->vt != VT_UI4) return false;
  value = found->lVal;
  return true;
}

wmi_connection::wmi_connection() : com_initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
  if (com_initialised_) services_ = connect_to_services();
}

wmi_connection::~wmi_connection() {
  services_.Reset();
  if (com_initialised_) CoUninitialize();
}

bool wmi_connection::for_each_row(const wchar_t* query, const std::function<void(const wmi_row&)>& visit) const {
  ComPtr<IEnumWbemClassObject> rows;
  if (!services_ || FAILED(services_->ExecQuery(com_text(L"WQL").get(), com_text(query).get(),
                                                WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY, nullptr,
                                                rows.GetAddressOf()))) {
    return false;
  }
  for (;;) {
    ComPtr<IWbemClassObject> row;
    ULONG returned = 0;
    rows->Next(WBEM_INFINITE, 1, row.GetAddressOf(), &returned);
    if (returned == 0) return true;
    visit(wmi_row(*row.Get()));
  }
}

}  // namespace ulvo::platform
