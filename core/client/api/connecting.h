// The steps between a handle's settings and a connection of its client core. `callbacks` may be null.
#pragma once

#include <vector>

#include "client/api/handle.h"

namespace ulvo {

// Hands the core the identifiers that were given to ulvo_configure_id, or empty ones.
ulvo_status use_stored_identifiers(ulvo_handle& handle);

ulvo_status configure_channels(ulvo_handle& handle, const std::vector<channel_entry>& channels,
                               bool automatic_migration);

// These two need the core's identifiers and channels, and wait for the outcome.
ulvo_status ulvo_connect_impl(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks);
ulvo_status ulvo_download_impl(ulvo_handle& handle, const download_request& request, const ulvo_callbacks* callbacks);

// These two connect under the stored identifiers. The second leaves the outcome to the status callback.
ulvo_status ulvo_connect(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks);
ulvo_status ulvo_connect_no_wait(ulvo_handle& handle, const connect_request& request, const ulvo_callbacks* callbacks);

}  // namespace ulvo
