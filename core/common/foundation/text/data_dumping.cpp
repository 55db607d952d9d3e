#include "foundation/text/data_dumping.h"

#include <algorithm>
#include <ostream>

#include "foundation/text/escape.h"

namespace ulvo::data_dumping {
namespace {

enum class json_keys { written, omitted };

// Passes what is added to it on to a list of the caller's.
class struct_cast final : public struct_node {
 public:
  explicit struct_cast(node_list& target) : struct_node("main"), target_(target) {}

 private:
  node_list* destination() override { return &target_; }

  node_list& target_;
};

bool is_shown(const node_ptr& node) { return node && node->enabled(); }

int deeper(int indent) { return indent > 0 ? indent + 1 : 0; }

void start_line(std::ostream& out, int indent) {
  if (indent > 0) out << '\n' << std::string(static_cast<std::size_t>(indent), '\t');
}

void write_json_text(std::ostream& out, const std::string& text, bool quoted) {
  const char* quote = quoted ? "\"" : "";
  out << quote << escape_control_bytes(escape_quotes(escape_backslashes(text))) << quote;
}

void write_json_nodes(std::ostream& out, const node_list& nodes, int indent, json_keys keys) {
  const char* separator = "";
  for (const node_ptr& node : nodes) {
    if (!is_shown(node)) continue;
    out << std::exchange(separator, ",");
    start_line(out, indent);
    if (keys == json_keys::written && node->has_json_key()) {
      write_json_text(out, node->name(), true);
      out << ':';
    }
    node->write_json(out, indent);
  }
}

void write_xml_nodes(std::ostream& out, const node_list& nodes, int indent) {
  for (const node_ptr& node : nodes) {
    if (!is_shown(node)) continue;
    start_line(out, indent);
    node->write_xml(out, indent);
  }
}

}  // namespace

property_node::property_node(std::string name, std::string text)
    : dumping_node(std::move(name)), value_(std::move(text)), quoted_(true) {}

property_node::property_node(std::string name, std::int32_t number)
    : dumping_node(std::move(name)), value_(std::to_string(number)), quoted_(false) {}

void property_node::write_json(std::ostream& out, int /*indent*/) const { write_json_text(out, value_, quoted_); }

void property_node::write_xml(std::ostream& out, int /*indent*/) const {
  const std::string element = xml_escape(name());
  out << '<' << element << '>' << xml_escape(value_) << "</" << element << '>';
}

void value_node::write_json(std::ostream& out, int /*indent*/) const { write_json_text(out, name(), quoted_); }

void value_node::write_xml(std::ostream& out, int /*indent*/) const { out << '<' << xml_escape(name()) << "/>"; }

bool container_node::add(node_ptr node) {
  node_list* nodes = destination();
  if (nodes == nullptr || !is_shown(node)) return false;
  nodes->push_back(std::move(node));
  return true;
}

void container_node::write_xml(std::ostream& out, int indent) const {
  const std::string element = xml_escape(name());
  out << '<' << element << '>';
  write_xml_nodes(out, children_, deeper(indent));
  start_line(out, indent);
  out << "</" << element << '>';
}

bool struct_node::set(node_ptr node) {
  node_list* nodes = destination();
  if (nodes == nullptr || !is_shown(node)) return false;
  const auto namesake =
      std::ranges::find_if(*nodes, [&](const node_ptr& old) { return old && old->name() == node->name(); });
  if (namesake != nodes->end()) nodes->erase(namesake);
  return add(std::move(node));
}

void struct_node::write_json(std::ostream& out, int indent) const {
  out << '{';
  write_json_nodes(out, children(), deeper(indent), json_keys::written);
  start_line(out, indent);
  out << '}';
}

void list_node::write_json(std::ostream& out, int indent) const {
  out << '[';
  write_json_nodes(out, children(), deeper(indent), json_keys::omitted);
  start_line(out, indent);
  out << ']';
}

node_ptr make_property(std::string name, std::string text) {
  return std::make_shared<property_node>(std::move(name), std::move(text));
}

node_ptr make_property(std::string name, std::int32_t number) {
  return std::make_shared<property_node>(std::move(name), number);
}

std::shared_ptr<struct_node> make_main_node(node_list& target) { return std::make_shared<struct_cast>(target); }

bool dump_json(const node_list& nodes, std::ostream& out, bool pretty) {
  out << '{';
  write_json_nodes(out, nodes, pretty ? 1 : 0, json_keys::written);
  out << (pretty ? "\n}" : "}");
  return !out.fail();
}

bool dump_xml(const node_list& nodes, std::ostream& out, bool pretty) {
  out << R"(<?xml version="1.0" encoding="UTF-8"?>)"
      << "\n<root>\n";
  write_xml_nodes(out, nodes, pretty ? 1 : 0);
  out << "\n</root>";
  return !out.fail();
}

json_scope::json_scope(std::ostream& out, const std::optional<std::string>& callback, bool braces)
    : out_(out), in_call_(callback.has_value()), braces_(braces) {
  if (callback) out_ << *callback << '(';
  if (braces_) out_ << '{';
}

json_scope::~json_scope() {
  if (braces_) out_ << '}';
  if (in_call_) out_ << ");";
}

}  // namespace ulvo::data_dumping
