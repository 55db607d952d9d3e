// What the client core needs of its one connection, be that a session that pulls or a listener that is pushed to.
#pragma once

#include <memory>

#include "client/core/frame_reader.h"
#include "session/client_session.h"

namespace ulvo {

// All but disconnect are called on the application's threads under the core's state lock, while the client thread
// runs. The connection is destroyed on the client thread, as that ends.
class connection : public frame_source {
 public:
  // On the client thread. It may come twice: after a failure, and again when the application disconnects.
  virtual void disconnect(bool send_message, data_error reason) = 0;

  virtual session_statistics get_statistics() const = 0;
  virtual session_descriptors get_descriptors() const = 0;
  // Null while there is none.
  virtual std::shared_ptr<ready_queue> output_queue() const = 0;
  // Whether the stream is deciphered with a key that came with it.
  virtual bool has_stream_key() const = 0;

  // Null for a listener. It cannot be steered, and a failure releases it at once.
  virtual std::shared_ptr<client_session> session() const { return nullptr; }
};

}  // namespace ulvo
