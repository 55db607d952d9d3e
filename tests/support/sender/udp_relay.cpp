#include "support/sender/udp_relay.h"

#include <list>
#include <map>
#include <stdexcept>

#include "support/sender/net/udp_port.h"

namespace ulvo::testing {
namespace {

using sending::endpoint;
using sending::steady_clock;

// One client's two links, and the port at which the target sees it.
struct route {
  route(sending::event_loop& loop, const relay_settings& settings, const endpoint& target,
        lossy_link::receiver to_client, sending::udp_port::receiver on_answer)
      : on_answer(std::move(on_answer)),
        port(std::make_unique<sending::udp_port>(loop, sending::loopback_towards(target), this->on_answer)),
        outward(settings.to_target, [this, target](octet_view datagram) { port->send(datagram, target); }),
        homeward(settings.from_target, std::move(to_client)) {}

  sending::udp_port::receiver on_answer;
  std::unique_ptr<sending::udp_port> port;
  lossy_link outward;
  lossy_link homeward;
};

void add(link_counters& total, const link_counters& part) {
  total.offered += part.offered;
  total.dropped += part.dropped;
  total.reordered += part.reordered;
  total.duplicated += part.duplicated;
}

}  // namespace

class udp_relay::engine {
 public:
  explicit engine(relay_settings settings)
      : settings_(std::move(settings)),
        target_(sending::make_endpoint(settings_.target_host, settings_.target_port)),
        port_(loop_, sending::make_endpoint("127.0.0.1", settings_.port),
              [this](octet_view datagram, const endpoint& client) {
                pass(datagram, route_of(client).outward, outward_datagrams_);
              }) {
    loop_.start([this](steady_clock::time_point now) {
      for (auto& [client, way] : routes_) {
        way.outward.advance(now);
        way.homeward.advance(now);
      }
    });
  }

  ~engine() { loop_.stop(); }

  std::uint16_t port() const { return port_.number(); }

  void set_conditions(const link_conditions& to_target, const link_conditions& from_target) {
    const auto held = loop_.lock();
    settings_.to_target = to_target;
    settings_.from_target = from_target;
    for (auto& [client, way] : routes_) {
      way.outward.set_conditions(to_target);
      way.homeward.set_conditions(from_target);
    }
  }

  relay_traffic to_target() const { return traffic(&route::outward, outward_datagrams_); }
  relay_traffic from_target() const { return traffic(&route::homeward, homeward_datagrams_); }

  // A port must outlive the loop, and answers to the old one still find their way.
  void rebind() {
    const auto held = loop_.lock();
    for (auto& [client, way] : routes_) {
      retired_.push_back(std::exchange(
          way.port, std::make_unique<sending::udp_port>(loop_, sending::loopback_towards(target_), way.on_answer)));
    }
  }

 private:
  route& route_of(const endpoint& client) {
    const auto to_client = [this, client](octet_view datagram) { port_.send(datagram, client); };
    // Any program on the machine may send to the port at which the target sees the client, such as another test's
    // sender that still sends to the port's former owner. The client would take that for the target's own.
    const auto on_answer = [this, client](octet_view datagram, const endpoint& from) {
      if (from == target_) pass(datagram, routes_.at(client).homeward, homeward_datagrams_);
    };
    return routes_.try_emplace(client, loop_, settings_, target_, to_client, on_answer).first->second;
  }

  void pass(octet_view datagram, lossy_link& link, std::vector<octets>& kept) const {
    if (settings_.keep_datagrams) kept.emplace_back(datagram.begin(), datagram.end());
    link.send(datagram, steady_clock::now());
  }

  relay_traffic traffic(lossy_link route::*link, const std::vector<octets>& kept) const {
    const auto held = loop_.lock();
    relay_traffic total{.datagrams = kept};
    for (const auto& [client, way] : routes_) add(total.counters, (way.*link).counters());
    return total;
  }

  relay_settings settings_;
  endpoint target_;
  sending::event_loop loop_;
  sending::udp_port port_;
  std::map<endpoint, route> routes_;
  std::list<std::unique_ptr<sending::udp_port>> retired_;
  std::vector<octets> outward_datagrams_;
  std::vector<octets> homeward_datagrams_;
};

udp_relay::udp_relay(relay_settings settings) {
  if (!settings.pair) {
    engine_ = std::make_unique<engine>(std::move(settings));
    return;
  }
  // Without a port given, the first of two free neighbours.
  constexpr int tries = 50;
  for (int attempt = 0; !above_; ++attempt) {
    relay_settings lower = settings;
    lower.pair = false;
    engine_ = std::make_unique<engine>(lower);
    relay_settings upper = lower;
    upper.port = static_cast<std::uint16_t>(engine_->port() + 1);
    upper.target_port = static_cast<std::uint16_t>(settings.target_port + 1);
    try {
      above_ = std::make_unique<udp_relay>(upper);
    } catch (const std::exception&) {
      if (settings.port != 0 || attempt == tries) throw;
    }
  }
}

udp_relay::~udp_relay() = default;

void udp_relay::rebind() {
  engine_->rebind();
  if (above_) above_->rebind();
}

std::uint16_t udp_relay::port() const { return engine_->port(); }

void udp_relay::set_conditions(const link_conditions& to_target, const link_conditions& from_target) {
  engine_->set_conditions(to_target, from_target);
  if (above_) above_->set_conditions(to_target, from_target);
}

relay_traffic udp_relay::to_target() const { return engine_->to_target(); }

relay_traffic udp_relay::from_target() const { return engine_->from_target(); }

}  // namespace ulvo::testing
