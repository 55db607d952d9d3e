/* Waits for a sender to push a stream to a port, and saves it until the sender leaves:  receive_push 5000 out.ts */
#define _POSIX_C_SOURCE 199309L /* for nanosleep */
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ulvo.h"

/* Written on the handle's thread, read by the loop that reads the stream. */
static atomic_int connection_status;

static void on_status(ulvo_handle* handle, int32_t status, void* user) {
  (void)handle;
  (void)user;
  atomic_store(&connection_status, status);
  fprintf(stderr, "status %d\n", (int)status);
}

/*
 * Until its sender comes, an accepting handle is connecting, and its reads give ULVO_ERROR_NOT_CONNECTED, as they do
 * once the sender has left. The status tells the two apart.
 */
static ulvo_status save(ulvo_handle* handle, FILE* file) {
  static char block[64 * 188];
  const struct timespec millisecond = {0, 1000000};
  uint8_t end = 0;
  while (!end) {
    int32_t size = 0;
    const ulvo_status status = ulvo_read(handle, block, sizeof block, &size, &end, NULL, 0, NULL);
    const int waiting = status == ULVO_ERROR_NOT_CONNECTED && atomic_load(&connection_status) == ULVO_STATUS_CONNECTING;
    if (status == ULVO_NOT_READY || waiting) {
      nanosleep(&millisecond, NULL);
    } else if (status == ULVO_ERROR_NOT_CONNECTED) {
      const ulvo_status reason = ulvo_get_last_error(handle); /* ULVO_OK if the sender has just left */
      return reason == ULVO_ERROR_END_OF_FILE ? ULVO_OK : reason;
    } else if (status != ULVO_OK) {
      return status;
    } else if (fwrite(block, 1, (size_t)size, file) != (size_t)size) {
      return ULVO_ERROR_FAILED;
    }
  }
  return ULVO_OK;
}

int main(int argc, char** argv) {
  const long port = argc == 3 ? strtol(argv[1], NULL, 10) : 0;
  FILE* file = port > 0 && port < 65536 ? fopen(argv[2], "wb") : NULL;
  if (file == NULL) {
    fputs("usage: receive_push PORT WRITABLE_FILE\n", stderr);
    return 2;
  }

  setvbuf(file, NULL, _IONBF, 0); /* so that what has come can be watched at once */

  const ulvo_callbacks callbacks = {.status_changed = on_status};
  ulvo_handle* handle = NULL;
  ulvo_init();
  ulvo_status status = ulvo_init_connection_handle(&handle);
  /* Set before the call, since its own report of it may come later. */
  atomic_store(&connection_status, ULVO_STATUS_CONNECTING);
  if (status == ULVO_OK) status = ulvo_accept(handle, (uint16_t)port, &callbacks, 0, ULVO_ACCEPT_NATIVE);
  if (status == ULVO_OK) {
    fprintf(stderr, "waiting on port %ld\n", port);
    status = save(handle, file);
  }
  if (status != ULVO_OK) fprintf(stderr, "failed: %d (last error %d)\n", (int)status, (int)ulvo_get_last_error(handle));

  ulvo_delete_connection_handle(handle);
  ulvo_destroy();
  return fclose(file) == 0 && status == ULVO_OK ? 0 : 1;
}
