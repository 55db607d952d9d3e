#include "network/udp/socket_provider.h"

#include <atomic>
#include <map>
#include <mutex>

#include "foundation/log/log.h"
#include "network/udp/socket_setup.h"

namespace ulvo {
namespace {

std::atomic<std::int64_t> single_providers = 0;

struct shared_socket_table {
  struct entry {
    int users = 0;
    std::shared_ptr<udp_socket> socket;
  };

  std::mutex mutex;
  std::map<asio::ip::udp::endpoint, entry> by_bound_endpoint;
};

shared_socket_table& shared_sockets() {
  static shared_socket_table table;
  return table;
}

}  // namespace

UDPSingleSocketProvider::UDPSingleSocketProvider(asio::io_context& io) : io_(io) {
  const std::int64_t count = ++single_providers;
  ULVO_LOG_DEBUG(log_module::general) << "UDPSingleSocketProvider::UDPSingleSocketProvider() objcount=" << count;
}

UDPSingleSocketProvider::~UDPSingleSocketProvider() {
  const std::int64_t count = --single_providers;
  ULVO_LOG_DEBUG(log_module::general) << "UDPSingleSocketProvider::~UDPSingleSocketProvider() objcount=" << count;
  close();
}

bool UDPSingleSocketProvider::Create(const socket_settings& settings) {
  ULVO_LOG_DEBUG(log_module::general) << "UDPSingleSocketProvider::Create_socket local_ip="
                                      << settings.local_ip.value_or("")
                                      << " remote_ip=" << settings.remote_ip.value_or("")
                                      << " device=" << settings.device << " local_port=" << settings.local_port;
  close();
  socket_setup setup(io_, settings, socket_sharing::exclusive);
  if (!setup.choose_endpoint()) return false;
  socket_ = setup.open();
  if (socket_) bind_endpoint_ = setup.endpoint();
  return socket_ != nullptr;
}

void UDPSingleSocketProvider::close() {
  if (const auto socket = std::move(socket_)) socket->close();
}

UDPSharedSocketProvider::~UDPSharedSocketProvider() {
  ULVO_LOG_DEBUG(log_module::general) << "UDPSharedSocketProvider::~UDPSharedSocketProvider()";
  close();
}

bool UDPSharedSocketProvider::Create(const socket_settings& settings) {
  close();
  socket_setup setup(io_, settings, socket_sharing::shared);
  if (!setup.choose_endpoint()) return false;

  auto& [mutex, table] = shared_sockets();
  const std::lock_guard lock(mutex);
  const auto known = table.find(setup.endpoint());
  socket_ = known != table.end() ? known->second.socket : setup.open();
  if (!socket_) return false;
  // After a fall-back to IPv4 the bound endpoint can be one that is known after all.
  auto& entry =
      table.try_emplace(socket_->local_endpoint(), shared_socket_table::entry{.socket = socket_}).first->second;
  socket_ = entry.socket;
  ++entry.users;
  return true;
}

void UDPSharedSocketProvider::close() {
  const auto socket = std::move(socket_);
  if (!socket) return;
  auto& [mutex, table] = shared_sockets();
  const std::lock_guard lock(mutex);
  if (--table.at(socket->local_endpoint()).users > 0) return;
  socket->close();
  table.erase(socket->local_endpoint());
}

}  // namespace ulvo
