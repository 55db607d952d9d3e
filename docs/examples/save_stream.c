/* Saves a stream to a file until it ends, until Ctrl-C, or until it has brought nothing for a while:
 *   save_stream ulvo://host/channel out.ts [SECONDS]
 * A sender may stop sending and yet keep the connection, so after more than SECONDS (by default 10) without a byte
 * it gives up. */
#define _POSIX_C_SOURCE 199309L /* for nanosleep */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "ulvo.h"

static const double default_silence_s = 10;

/* Set by SIGINT or SIGTERM: the loop stops reading, and main closes the file with all that had come. */
static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int number) {
  (void)number;
  stop_requested = 1;
}

static void on_status(ulvo_handle* handle, int32_t status, void* name) {
  (void)handle;
  fprintf(stderr, "%s: status %d\n", (const char*)name, (int)status);
}

static ulvo_status save(ulvo_handle* handle, FILE* file, double silence_s) {
  static char block[64 * 188];
  const struct timespec millisecond = {0, 1000000};
  time_t last_data = time(NULL);
  uint8_t end = 0;
  while (!end && !stop_requested) {
    int32_t size = 0;
    const ulvo_status status = ulvo_read(handle, block, sizeof block, &size, &end, NULL, 0, NULL);
    if (status == ULVO_NOT_READY) {
      /* time() counts whole seconds, so "more than" keeps a silence of at least the full time. */
      if (difftime(time(NULL), last_data) > silence_s) {
        fprintf(stderr, "no data for more than %g s: the sender has fallen silent\n", silence_s);
        return ULVO_ERROR_TIMEOUT;
      }
      nanosleep(&millisecond, NULL);
    } else if (status != ULVO_OK) {
      const ulvo_status reason = ulvo_get_last_error(handle);
      return reason == ULVO_ERROR_END_OF_FILE ? ULVO_OK : reason;
    } else if (fwrite(block, 1, (size_t)size, file) != (size_t)size) {
      return ULVO_ERROR_FAILED;
    } else if (size > 0) {
      last_data = time(NULL);
    }
  }
  return ULVO_OK;
}

int main(int argc, char** argv) {
  char* rest = NULL;
  const double silence_s = argc == 4 ? strtod(argv[3], &rest) : default_silence_s;
  FILE* file = (argc == 3 || (argc == 4 && *rest == '\0' && silence_s > 0)) ? fopen(argv[2], "wb") : NULL;
  if (file == NULL) {
    fprintf(stderr, "usage: save_stream ADDRESS WRITABLE_FILE [SECONDS, by default %g]\n", default_silence_s);
    return 2;
  }
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);

  const ulvo_callbacks callbacks = {.status_changed = on_status, .user = argv[0]};
  ulvo_handle* handle = NULL;
  ulvo_init();
  ulvo_status status = ulvo_init_connection_handle(&handle);
  if (status == ULVO_OK) status = ulvo_configure_id(handle, "save_stream", NULL);
  if (status == ULVO_OK) status = ulvo_configure_pdl(handle, 32 << 20, NULL, NULL);
  if (status == ULVO_OK) status = ulvo_connect_url(handle, argv[1], 1, &callbacks, 0, 0, 0, NULL);
  if (status == ULVO_OK) status = save(handle, file, silence_s);
  if (status != ULVO_OK) fprintf(stderr, "failed: %d (last error %d)\n", (int)status, (int)ulvo_get_last_error(handle));

  ulvo_delete_connection_handle(handle);
  ulvo_destroy();
  return fclose(file) == 0 && status == ULVO_OK ? 0 : 1;
}
