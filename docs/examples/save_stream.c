/* Saves a stream to a file, until it ends:  save_stream ulvo://host/channel out.ts */
#define _POSIX_C_SOURCE 199309L /* for nanosleep */
#include <stdio.h>
#include <time.h>

#include "ulvo.h"

static void on_status(ulvo_handle* handle, int32_t status, void* name) {
  (void)handle;
  fprintf(stderr, "%s: status %d\n", (const char*)name, (int)status);
}

static ulvo_status save(ulvo_handle* handle, FILE* file) {
  static char block[64 * 188];
  const struct timespec millisecond = {0, 1000000};
  uint8_t end = 0;
  while (!end) {
    int32_t size = 0;
    const ulvo_status status = ulvo_read(handle, block, sizeof block, &size, &end, NULL, 0, NULL);
    if (status == ULVO_NOT_READY) {
      nanosleep(&millisecond, NULL);
    } else if (status != ULVO_OK) {
      const ulvo_status reason = ulvo_get_last_error(handle);
      return reason == ULVO_ERROR_END_OF_FILE ? ULVO_OK : reason;
    } else if (fwrite(block, 1, (size_t)size, file) != (size_t)size) {
      return ULVO_ERROR_FAILED;
    }
  }
  return ULVO_OK;
}

int main(int argc, char** argv) {
  FILE* file = argc == 3 ? fopen(argv[2], "wb") : NULL;
  if (file == NULL) {
    fputs("usage: save_stream ADDRESS WRITABLE_FILE\n", stderr);
    return 2;
  }

  const ulvo_callbacks callbacks = {.status_changed = on_status, .user = argv[0]};
  ulvo_handle* handle = NULL;
  ulvo_init();
  ulvo_status status = ulvo_init_connection_handle(&handle);
  if (status == ULVO_OK) status = ulvo_configure_id(handle, "save_stream", NULL);
  if (status == ULVO_OK) status = ulvo_configure_pdl(handle, 32 << 20, NULL, NULL);
  if (status == ULVO_OK) status = ulvo_connect_url(handle, argv[1], 1, &callbacks, 0, 0, 0, NULL);
  if (status == ULVO_OK) status = save(handle, file);
  if (status != ULVO_OK) fprintf(stderr, "failed: %d (last error %d)\n", (int)status, (int)ulvo_get_last_error(handle));

  ulvo_delete_connection_handle(handle);
  ulvo_destroy();
  return fclose(file) == 0 && status == ULVO_OK ? 0 : 1;
}
