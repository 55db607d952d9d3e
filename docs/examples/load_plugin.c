/* Loads the plug-in file while it runs, rather than being linked to it, and counts the bytes of a stream:
 *   load_plugin /path/to/libaccess_ulvo_plugin.so ulvo://host/channel [BYTES]
 * It says every second how many have come, and stops at the end of the stream, on Ctrl-C, or after BYTES. */
#define _POSIX_C_SOURCE 199309L /* for nanosleep */
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ulvo.h"

/* The calls of ulvo.h that this program makes, found in the file by their names. */
struct ulvo_calls {
  ulvo_status (*init)(void);
  ulvo_status (*destroy)(void);
  ulvo_status (*client_version)(int32_t*, int32_t*, int32_t*, int32_t*);
  ulvo_status (*init_connection_handle)(ulvo_handle**);
  ulvo_status (*delete_connection_handle)(ulvo_handle*);
  ulvo_status (*get_last_error)(ulvo_handle*);
  ulvo_status (*configure_id)(ulvo_handle*, const char*, const char*);
  ulvo_status (*connect_url)(ulvo_handle*, const char*, uint8_t, const ulvo_callbacks*, uint8_t, uint8_t, uint8_t,
                             const char*);
  ulvo_status (*read)(ulvo_handle*, char*, int32_t, int32_t*, uint8_t*, uint8_t*, uint8_t, int32_t*);
};

/* dlsym gives a data pointer; POSIX guarantees that it can be copied into a function pointer. */
static int find(void* library, const char* name, void* function) {
  void* found = dlsym(library, name);
  if (found == NULL) fprintf(stderr, "%s\n", dlerror());
  memcpy(function, &found, sizeof found);
  return found != NULL;
}

static int find_calls(void* library, struct ulvo_calls* ulvo) {
  return find(library, "ulvo_init", &ulvo->init) && find(library, "ulvo_destroy", &ulvo->destroy) &&
         find(library, "ulvo_client_version", &ulvo->client_version) &&
         find(library, "ulvo_init_connection_handle", &ulvo->init_connection_handle) &&
         find(library, "ulvo_delete_connection_handle", &ulvo->delete_connection_handle) &&
         find(library, "ulvo_get_last_error", &ulvo->get_last_error) &&
         find(library, "ulvo_configure_id", &ulvo->configure_id) &&
         find(library, "ulvo_connect_url", &ulvo->connect_url) && find(library, "ulvo_read", &ulvo->read);
}

/* Set by SIGINT or SIGTERM: the loop stops reading, and main says how many bytes came. */
static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int number) {
  (void)number;
  stop_requested = 1;
}

/* Counts until the stream ends, a signal comes, or `limit` bytes (none when 0) have come. */
static ulvo_status count_bytes(const struct ulvo_calls* ulvo, ulvo_handle* handle, long long limit, long long* count) {
  static char block[64 * 188];
  const struct timespec millisecond = {0, 1000000};
  time_t last_said = time(NULL);
  uint8_t end = 0;
  while (!end && !stop_requested && (limit == 0 || *count < limit)) {
    int32_t size = 0;
    const ulvo_status status = ulvo->read(handle, block, sizeof block, &size, &end, NULL, 0, NULL);
    if (status == ULVO_NOT_READY) {
      nanosleep(&millisecond, NULL);
    } else if (status != ULVO_OK) {
      const ulvo_status reason = ulvo->get_last_error(handle);
      return reason == ULVO_ERROR_END_OF_FILE ? ULVO_OK : reason;
    } else {
      *count += size;
    }
    if (time(NULL) != last_said) {
      last_said = time(NULL);
      printf("%lld bytes so far\n", *count);
    }
  }
  return ULVO_OK;
}

int main(int argc, char** argv) {
  char* rest = NULL;
  const long long limit = argc == 4 ? strtoll(argv[3], &rest, 10) : 0;
  if (argc < 3 || argc > 4 || (rest != NULL && (*rest != '\0' || limit <= 0))) {
    fputs("usage: load_plugin PLUGIN_FILE ADDRESS [BYTES]\n", stderr);
    return 2;
  }
  /* Each line goes out when it is written, even into a pipe or a file. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  signal(SIGINT, on_stop_signal);
  signal(SIGTERM, on_stop_signal);

  /* A name without a slash would be looked for on the loader's path, where the plug-in file is not. */
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  struct ulvo_calls ulvo;
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  if (!find_calls(library, &ulvo)) return 1;

  int32_t major = 0, minor = 0, patch = 0, build = 0;
  ulvo.client_version(&major, &minor, &patch, &build);
  printf("Ulvo %d.%d.%d.%d\n", (int)major, (int)minor, (int)patch, (int)build);

  ulvo_handle* handle = NULL;
  long long count = 0;
  ulvo.init();
  ulvo_status status = ulvo.init_connection_handle(&handle);
  if (status == ULVO_OK) status = ulvo.configure_id(handle, "load_plugin", NULL);
  if (status == ULVO_OK) status = ulvo.connect_url(handle, argv[2], 1, NULL, 0, 0, 0, NULL);
  if (status == ULVO_OK) status = count_bytes(&ulvo, handle, limit, &count);
  if (status == ULVO_OK) {
    printf("%lld bytes\n", count);
  } else {
    fprintf(stderr, "failed: %d (last error %d)\n", (int)status, handle ? (int)ulvo.get_last_error(handle) : 0);
  }

  ulvo.delete_connection_handle(handle);
  ulvo.destroy();
  dlclose(library);
  return status == ULVO_OK ? 0 : 1;
}
