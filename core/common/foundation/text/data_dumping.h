// A small tree of named values that can be written as JSON or as XML.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulvo::data_dumping {

class dumping_node;
using node_ptr = std::shared_ptr<dumping_node>;
using node_list = std::vector<node_ptr>;

class dumping_node {
 public:
  explicit dumping_node(std::string name) : name_(std::move(name)) {}
  virtual ~dumping_node() = default;

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // A node that is not enabled is left out of every dump and refused by containers.
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled) { enabled_ = enabled; }

  // The container writes what comes before: the comma, the node's line and its key. `indent` is the
  // number of tabs on that line, or 0 in a dump without line ends.
  virtual void write_json(std::ostream& out, int indent) const = 0;
  virtual void write_xml(std::ostream& out, int indent) const = 0;
  virtual bool has_json_key() const { return true; }

 private:
  std::string name_;
  bool enabled_ = true;
};

class property_node : public dumping_node {
 public:
  property_node(std::string name, std::string text);
  property_node(std::string name, std::int32_t number);

  void write_json(std::ostream& out, int indent) const override;
  void write_xml(std::ostream& out, int indent) const override;

 private:
  std::string value_;
  bool quoted_;
};

// A bare value, for lists. In XML it is an empty element of that name.
class value_node : public dumping_node {
 public:
  value_node(std::string text, bool quoted) : dumping_node(std::move(text)), quoted_(quoted) {}

  void write_json(std::ostream& out, int indent) const override;
  void write_xml(std::ostream& out, int indent) const override;
  bool has_json_key() const override { return false; }

 private:
  bool quoted_;
};

class container_node : public dumping_node {
 public:
  explicit container_node(std::string name, node_list children = {})
      : dumping_node(std::move(name)), children_(std::move(children)) {}

  // False for a null node, and when either node is not enabled.
  bool add(node_ptr node);
  bool has_children() const { return !children_.empty(); }

  void write_xml(std::ostream& out, int indent) const override;

 protected:
  const node_list& children() const { return children_; }
  // Where added nodes go; null while none is accepted.
  virtual node_list* destination() { return enabled() ? &children_ : nullptr; }

 private:
  node_list children_;
};

class struct_node : public container_node {
 public:
  using container_node::container_node;

  // Like add, but first removes the first child of the same name.
  bool set(node_ptr node);

  void write_json(std::ostream& out, int indent) const override;
};

// A JSON array: the names of its items show in XML only.
class list_node : public container_node {
 public:
  using container_node::container_node;

  void write_json(std::ostream& out, int indent) const override;
};

node_ptr make_property(std::string name, std::string text);
node_ptr make_property(std::string name, std::int32_t number);

// A struct named "main" whose add and set act on `target`, which must outlive it.
std::shared_ptr<struct_node> make_main_node(node_list& target);

// One JSON object, or an XML document under <root>. False when the stream has failed.
bool dump_json(const node_list& nodes, std::ostream& out, bool pretty);
bool dump_xml(const node_list& nodes, std::ostream& out, bool pretty);

// Frames what is written during its life: in braces, and in a call of `callback` when there is one.
class json_scope {
 public:
  json_scope(std::ostream& out, const std::optional<std::string>& callback, bool braces);
  ~json_scope();
  json_scope(const json_scope&) = delete;
  json_scope& operator=(const json_scope&) = delete;

 private:
  std::ostream& out_;
  bool in_call_;
  bool braces_;
};

}  // namespace ulvo::data_dumping
