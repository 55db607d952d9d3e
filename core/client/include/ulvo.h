/*
 * Ulvo: receives an MPEG transport stream over a bad network and hands over its bytes.
 *
 * A program makes a handle, configures it, connects, reads in a loop, and deletes the handle; docs/api.md walks
 * through one that does.
 *
 * Results.   Every function returns an ulvo_status. One that takes a handle gives ULVO_ERROR_NOT_INITIALIZED for a
 *            null one, and ULVO_INVALID_PARAMETER for a null pointer that is not said to be optional.
 * Threads.   One thread at a time controls a handle. One further thread may read from it meanwhile. No call may be
 *            running when the handle is deleted. Different handles are independent of each other.
 * Lifetimes. Texts and records that are passed in are copied, unless a function says otherwise.
 * Flags are uint8_t, with 0 for no. The calling convention is cdecl.
 */
#ifndef ULVO_H
#define ULVO_H

#include <stdint.h>

#if defined(__ELF__)
#define ULVO_API __attribute__((visibility("default")))
#else
#define ULVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Results ---------------------------------------------------------------------------------------------------- */

/* 0 is success, a positive value is a condition to expect and handle, a negative one is a failure. */
typedef int32_t ulvo_status;
enum {
  ULVO_OK = 0,
  ULVO_INVALID_PARAMETER = 1,
  ULVO_STREAM_CHANGED = 2,      /* reserved */
  ULVO_ALREADY_INITIALIZED = 3, /* reserved */
  ULVO_ALREADY_CONNECTED = 4,
  ULVO_NOT_READY = 5,
  ULVO_BUFFER_TOO_SMALL = 6, /* reserved */
  ULVO_RECONNECTING = 7,
  ULVO_ERROR_FAILED = -1,
  ULVO_ERROR_TIMEOUT = -2,
  ULVO_ERROR_NOT_INITIALIZED = -3,
  ULVO_ERROR_NOT_CONNECTED = -4,
  ULVO_ERROR_LIBRARY_NOT_FOUND = -5,      /* reserved */
  ULVO_ERROR_FUNCTION_NOT_SUPPORTED = -6, /* reserved */
  ULVO_ERROR_AUTHORIZATION_FAILED = -7,
  ULVO_ERROR_NETWORK_ERRORS = -9, /* reserved */
  ULVO_ERROR_UNSUPPORTED_VERSION = -10,
  ULVO_ERROR_SERVER_FULL = -11,
  ULVO_ERROR_END_OF_FILE = -12,
  ULVO_ERROR_UNSUPPORTED_FEATURE = -13,
  ULVO_ERROR_NO_ACTIVE_PORT = -14, /* reserved */
  ULVO_ERROR_DESTINATION_NOT_FOUND = -15,
  ULVO_ERROR_CACHE_TOO_SMALL = -16,
  ULVO_ERROR_NETWORK = -17,
  ULVO_ERROR_FILE_NOT_FOUND = -18,
  ULVO_ERROR_BAD_URL = -19,
  ULVO_ERROR_DECRYPTION = -23, /* the stream could not be deciphered or expanded */
  ULVO_ERROR_CERTIFICATE = -24
};

/* ---- The library ------------------------------------------------------------------------------------------------ */

/* The first and the last call of a program. Neither can fail, and both may be repeated. */
ULVO_API ulvo_status ulvo_init(void);
ULVO_API ulvo_status ulvo_destroy(void);

/* Each output is optional. */
ULVO_API ulvo_status ulvo_client_version(int32_t* major, int32_t* minor, int32_t* patch, int32_t* build);

enum ulvo_log_level {
  ULVO_LOG_LEVEL_NOTICE = -2, /* written at every level but off */
  ULVO_LOG_LEVEL_OFF = -1,
  ULVO_LOG_LEVEL_DEBUG = 1,
  ULVO_LOG_LEVEL_INFO = 2,
  ULVO_LOG_LEVEL_WARNING = 3,
  ULVO_LOG_LEVEL_ERROR = 4,
  ULVO_LOG_LEVEL_FATAL = 5
};

/*
 * Gets one whole line, with its newline, on whichever thread wrote it, never two at once. The first call after the
 * destination is set carries a line with the version in front. It must not call Ulvo.
 */
typedef void (*ulvo_log_callback)(void* context, int32_t level, const char* line);

/*
 * Sends the lines of `level` and above to `callback`, or to the standard output if that is null. The setting is for
 * the whole process, and starts as off. Once a call with ULVO_LOG_LEVEL_OFF has returned, no callback is running.
 */
ULVO_API ulvo_status ulvo_client_configure_logging(int32_t level, ulvo_log_callback callback, void* context);

/* ---- Handles ---------------------------------------------------------------------------------------------------- */

typedef struct ulvo_handle ulvo_handle;

/* Makes a handle for one connection at a time, with a thread of its own. */
ULVO_API ulvo_status ulvo_init_connection_handle(ulvo_handle** handle);

/*
 * Ends the connection, if there is one, and frees the handle and its threads. Not to be called from a callback: there,
 * and for a member of a failover group, it leaves the handle as it is and returns ULVO_INVALID_PARAMETER.
 */
ULVO_API ulvo_status ulvo_delete_connection_handle(ulvo_handle* handle);

/* Why the last native or RIST connection failed or ended, or ULVO_OK. It may be called from any thread. */
ULVO_API ulvo_status ulvo_get_last_error(ulvo_handle* handle);

/* ---- Configuration: it applies to the next connection, and stays until it is changed ---------------------------- */

/*
 * Who the receiver says it is (at most 100 printable ASCII characters) and the session password; null means empty.
 * Needed before connecting to a native or RIST address that names neither. It is the connect that checks them.
 */
ULVO_API ulvo_status ulvo_configure_id(ulvo_handle* handle, const char* client_id, const char* session_id);

enum ulvo_latency_mode {
  ULVO_LATENCY_STATIC = 0,     /* always the maximum */
  ULVO_LATENCY_INCREASING = 1, /* starts low and rises when repairs need more time */
  ULVO_LATENCY_DYNAMIC = 2     /* rises likewise, and falls again */
};
enum ulvo_fec_mode { ULVO_FEC_OFF = 0, ULVO_FEC_FIXED = 1, ULVO_FEC_ADAPTIVE = 2 };
enum ulvo_arq_mode { ULVO_ARQ_OFF = 0, ULVO_ARQ_ON = 1 };
enum { ULVO_MAX_LATENCY_MS = 120000 };

/*
 * How loss is repaired: the time there is for it, parity to ask the sender for, and retransmission.
 *
 * fec_content_aware          has no effect
 * stuff_null_on_unrecovered  puts null packets where packets stay lost
 * max_jitter_ms              drops packets that are later than this, except in the dynamic mode; 0 drops none
 * fixed_end_to_end_delay     counts the latency from the sender's clock, not from arrival
 *
 * ULVO_INVALID_PARAMETER, with nothing changed, for an unknown latency mode, a latency above ULVO_MAX_LATENCY_MS,
 * and while the handle has a connection, even a failed one.
 */
ULVO_API ulvo_status ulvo_configure_error_correction(ulvo_handle* handle, uint32_t max_latency_ms, int32_t latency_mode,
                                                     int32_t fec_mode, uint32_t fec_overhead_percent,
                                                     uint32_t fec_block_ms, uint8_t fec_content_aware,
                                                     uint8_t stuff_null_on_unrecovered, uint32_t max_jitter_ms,
                                                     uint8_t fixed_end_to_end_delay, int32_t arq_mode);

enum ulvo_cipher { ULVO_CIPHER_AES128 = 0, ULVO_CIPHER_AES192 = 1, ULVO_CIPHER_AES256 = 2, ULVO_CIPHER_CHACHA20 = 3 };

/* The key of an encrypted stream, in hexadecimal digits; null means none. */
ULVO_API ulvo_status ulvo_configure_decryption(ulvo_handle* handle, int32_t cipher, const char* key);

/*
 * Where on-demand content is kept until it is read: `size` bytes in the file `cache_file`, or in the caller's
 * `buffer` (which must outlive the connections that use it), or with neither in memory of the library's own.
 * A size of 0 removes the cache. ULVO_INVALID_PARAMETER for a negative one, if both places are given, or if the file
 * cannot be made.
 */
ULVO_API ulvo_status ulvo_configure_pdl(ulvo_handle* handle, int32_t size, const char* cache_file, void* buffer);

/*
 * For a stream with several renditions: the bitrate to start near and the highest to use (0 for no limit), in bits
 * per second. It steps down after a loss, or when repairs are left with no more than `adaptive_down_threshold`
 * milliseconds (-1 for half the latency).
 */
ULVO_API ulvo_status ulvo_configure_adaptive(ulvo_handle* handle, uint32_t initial_bitrate, uint32_t max_bitrate,
                                             int32_t adaptive_down_threshold);

/*
 * The names of `count` streams and their bitrates; with `automatic_migration` the receiver moves between them by
 * itself. A native address sets this too. ULVO_ALREADY_CONNECTED unless the handle is disconnected;
 * ULVO_ERROR_FAILED for a name that leads out of the sender's folder.
 */
ULVO_API ulvo_status ulvo_configure_channel(ulvo_handle* handle, const char* const* names, const uint64_t* bitrates,
                                            int32_t count, uint8_t automatic_migration);

/*
 * Forwards a transport stream over UDP to host:port, unless it goes into the cache of on-demand content. It then does
 * not reach the reading calls. An empty host ends the forwarding.
 */
ULVO_API ulvo_status ulvo_configure_ts_output_stream(ulvo_handle* handle, const char* host, uint16_t port);

/* The local address (null for any) and port (0 for any) to use. ULVO_ALREADY_CONNECTED while connected. */
ULVO_API ulvo_status ulvo_configure_local_nic(ulvo_handle* handle, const char* address, int32_t local_port);

struct sockaddr;

/*
 * Take the place of the connection's socket, on the handle's thread, and must not block. The first gives the size of
 * the datagram it stored, and its sender as a sockaddr_in, or 0 if none is waiting. The second gives the number of
 * bytes it sent.
 */
typedef int32_t (*ulvo_read_function)(ulvo_handle* handle, void* buffer, int32_t capacity, struct sockaddr* sender,
                                      void* context);
typedef int32_t (*ulvo_send_function)(ulvo_handle* handle, const void* data, int32_t size,
                                      const struct sockaddr* destination, void* context);

/* Give both functions, or neither to go back to sockets. For native streams, but not for downloads. */
ULVO_API ulvo_status ulvo_configure_custom_io(ulvo_handle* handle, ulvo_read_function read, void* read_context,
                                              ulvo_send_function send, void* send_context);

/*
 * For ULVO_ACCEPT_RIST_MAIN: with `dtls` the sender must use DTLS, and is shown this certificate (PEM files). With
 * an SRP user it must also log in, and the certificate must be RSA. A null text counts as empty.
 */
ULVO_API ulvo_status ulvo_configure_rist_main_accept(ulvo_handle* handle, int32_t dtls, const char* certificate_file,
                                                     const char* private_key_file, const char* pass_phrase,
                                                     const char* srp_user, const char* srp_password);

/* ---- Connecting ------------------------------------------------------------------------------------------------- */

enum ulvo_connection_status {
  ULVO_STATUS_DISCONNECTED = 0,
  ULVO_STATUS_CONNECTING = 1,
  ULVO_STATUS_CONNECTED = 2,
  ULVO_STATUS_DISCONNECTING = 3, /* also after a failure, until ulvo_disconnect is called */
  ULVO_STATUS_RECONNECTING = 4
};

typedef struct ulvo_stream_info {
  int64_t length;          /* in bytes; -1 if unknown */
  int32_t duration;        /* in seconds; -1 if unknown */
  uint8_t seek_by_percent; /* on-demand content is to be moved by ulvo_stream_seek, not by byte */
  uint8_t vod;             /* on-demand content */
  const char* name;
  int32_t name_length;
  const char* label; /* the sender's brand; for an accepted stream, its session text */
  int32_t label_length;
  const char* address; /* of the sender */
  int32_t address_length;
  uint8_t valid; /* 0 in an empty record */
} ulvo_stream_info;

/*
 * Each is optional. They run on the handle's thread, so they must return soon, and must not connect, disconnect,
 * seek, or delete the handle; they may query it. What they are pointed to is valid during the call only.
 */
typedef struct ulvo_callbacks {
  void (*status_changed)(ulvo_handle* handle, int32_t connection_status, void* user);
  void (*stream_info_changed)(ulvo_handle* handle, const ulvo_stream_info* info, void* user);
  void (*bitrate_changed)(ulvo_handle* handle, int32_t stream_index, int32_t bitrate, const char* name, void* user);
  void* user;
} ulvo_callbacks;

/*
 * Ends the handle's connection, if any, and connects to `url`, waiting at most about 5.5 s:
 *
 *   [ulvo://][id[:session]@]host[:port]/stream[?latency=500]    rist://host:port
 *   http://host[:port]/path    https://host[:port]/path         tcp://host:port/
 *
 * connect_option        1 for ordinary play; 0 sets the start flag in the request to a native sender
 * callbacks             optional; HTTP, HTTPS and TCP make no use of them
 * no_certificate_check  accepts a DTLS peer whose certificate cannot be verified (HTTPS always verifies)
 * use_dtls              refuses a peer that does not speak DTLS
 * skip_rtp              takes the RTP header off payloads that have one
 * ciphers               an optional OpenSSL cipher list for DTLS; ULVO_INVALID_PARAMETER if it names no usable one
 *
 * ULVO_ERROR_BAD_URL, also for port 0; ULVO_ERROR_TIMEOUT if nobody answers; ULVO_ERROR_FAILED if the sender refuses,
 * and ulvo_get_last_error says why; ULVO_ERROR_NOT_CONNECTED if an HTTP, HTTPS or TCP server does;
 * ULVO_ERROR_NOT_INITIALIZED if neither the address nor ulvo_configure_id gave an identifier.
 */
ULVO_API ulvo_status ulvo_connect_url(ulvo_handle* handle, const char* url, uint8_t connect_option,
                                      const ulvo_callbacks* callbacks, uint8_t no_certificate_check, uint8_t use_dtls,
                                      uint8_t skip_rtp, const char* ciphers);

/*
 * As ulvo_connect_url, but fetches the on-demand content at a native address from byte `start_offset` on, at
 * `bitrate` bits per second. Every failure to connect is ULVO_ERROR_FAILED.
 */
ULVO_API ulvo_status ulvo_download_url(ulvo_handle* handle, const char* url, uint64_t bitrate, uint64_t start_offset,
                                       const ulvo_callbacks* callbacks, uint8_t no_certificate_check);

enum ulvo_accept_mode { ULVO_ACCEPT_NATIVE = 0, ULVO_ACCEPT_RIST_SIMPLE = 2, ULVO_ACCEPT_RIST_MAIN = 3 };

/*
 * Listens on `port` for the first sender that pushes a stream, and returns at once: the status becomes connected
 * when one does, and reads give ULVO_ERROR_NOT_CONNECTED until then. ULVO_ERROR_UNSUPPORTED_FEATURE for an unknown
 * mode; ULVO_ALREADY_CONNECTED.
 */
ULVO_API ulvo_status ulvo_accept(ulvo_handle* handle, uint16_t port, const ulvo_callbacks* callbacks, uint8_t skip_rtp,
                                 int32_t mode);

/*
 * Ends the connection and forgets the callbacks; none runs after it has returned. ULVO_ERROR_NOT_CONNECTED if there
 * was no connection, or only an HTTP, HTTPS or TCP one (which is ended all the same). From one of the handle's own
 * callbacks it does nothing and returns ULVO_INVALID_PARAMETER.
 */
ULVO_API ulvo_status ulvo_disconnect(ulvo_handle* handle);

/* ---- Reading: ULVO_NOT_READY while nothing is waiting, ULVO_ERROR_NOT_CONNECTED unless connected ---------------- */

/*
 * Copies up to `size` bytes of the stream, and never waits. Each output is optional, and is always written. Bytes
 * that an HTTP, HTTPS or TCP server sent before it closed are still read; those of a failed native or RIST connection
 * are not.
 *
 * end_of_stream  these are the last bytes of on-demand content
 * discontinuity  something is missing before these bytes; one call never reads across such a place
 * full_frames    takes the bytes through the frame path of adaptive streams
 * index          the bitrate of the rendition that the bytes come from, or 0
 */
ULVO_API ulvo_status ulvo_read(ulvo_handle* handle, char* buffer, int32_t size, int32_t* bytes_read,
                               uint8_t* end_of_stream, uint8_t* discontinuity, uint8_t full_frames, int32_t* index);

/*
 * Points to the next packet's bytes without copying them. They are valid until the next reading call or disconnect.
 * Each output is optional. Not for HTTP, HTTPS or TCP.
 */
ULVO_API ulvo_status ulvo_get_ready_buffer(ulvo_handle* handle, void** data, int32_t* size, uint8_t* end_of_stream,
                                           uint8_t* discontinuity, int32_t* frames_remaining);

/* ---- Steering: ULVO_ERROR_NOT_CONNECTED, or ULVO_ERROR_UNSUPPORTED_FEATURE if the connection cannot do it -------- */

ULVO_API ulvo_status ulvo_stream_pause(ulvo_handle* handle);
ULVO_API ulvo_status ulvo_stream_resume(ulvo_handle* handle);

/* Move within on-demand content (-1 to 100 percent, or to a byte). The next read gives bytes from the new place. */
ULVO_API ulvo_status ulvo_stream_seek(ulvo_handle* handle, float percent);
ULVO_API ulvo_status ulvo_stream_bytes_seek(ulvo_handle* handle, int64_t offset);

/*
 * Moves to the stream with this index in the address and stays there; a negative index lets the receiver choose
 * again. With `smooth` the move waits for a key frame. ULVO_ERROR_FAILED if it cannot be done.
 */
ULVO_API ulvo_status ulvo_manual_migrate(ulvo_handle* handle, int32_t stream_index, int32_t smooth);

/*
 * Moves to the rendition with this index in ulvo_query_adaptive_info's list and stays there; a negative index lets the
 * receiver choose again. ULVO_ERROR_FAILED if there is no such rendition.
 */
ULVO_API ulvo_status ulvo_adaptive_bitrate_switch(ulvo_handle* handle, int32_t index);

/* ---- Queries: ULVO_ERROR_NOT_CONNECTED unless the handle is connected ------------------------------------------- */

/*
 * The texts are valid until the next such query on the handle. ULVO_NOT_READY if the sender has told nothing yet. An
 * HTTP, HTTPS or TCP stream is described as live, with empty texts; the other queries do not count it as connected.
 */
ULVO_API ulvo_status ulvo_query_stream_info(ulvo_handle* handle, ulvo_stream_info* info);

enum { ULVO_MAX_RENDITIONS = 32 };

/*
 * The renditions' bitrates in ascending order (`bitrates` has room for ULVO_MAX_RENDITIONS), their number, and the
 * index of the current one. Each output is optional. ULVO_NOT_READY if the stream has no renditions.
 */
ULVO_API ulvo_status ulvo_query_adaptive_info(ulvo_handle* handle, int32_t* bitrates, int32_t* count, int32_t* current);

ULVO_API ulvo_status ulvo_query_latency(ulvo_handle* handle, int32_t* latency_ms, int32_t* round_trip_ms);

/*
 * Whether the content is downloaded progressively and, only if it is, how many percent of the cache are ready to be
 * read (-1 without a cache) and how long they play.
 */
ULVO_API ulvo_status ulvo_query_pdl(ulvo_handle* handle, uint8_t* is_progressive, float* fullness,
                                    int32_t* duration_ms);

enum ulvo_certificate_status {
  ULVO_CERTIFICATE_VERIFIED = 0,
  ULVO_CERTIFICATE_UNKNOWN = 1,             /* also without DTLS */
  ULVO_CERTIFICATE_NOT_VALID = 2,           /* unreadable, or never checked */
  ULVO_CERTIFICATE_VERIFICATION_FAILED = 3, /* for example, from an unknown authority */
  ULVO_CERTIFICATE_SELF_SIGNED = 4,
  ULVO_CERTIFICATE_EXPIRED = 5,
  ULVO_CERTIFICATE_NOT_YET_VALID = 6,
  ULVO_CERTIFICATE_INVALID_AUTHORITY = 7,
  ULVO_CERTIFICATE_WRONG_HOST = 8
};

typedef struct ulvo_connection_statistics {
  int64_t reconnections;
  uint64_t uptime_seconds;
  ulvo_status last_error;
  int32_t connection_status;
  int64_t last_status_change; /* in seconds since 1970 */
  char remote_address[16];    /* both cut to 15 characters */
  char local_address[16];
  uint8_t dtls;
  int32_t certificate_status;
  const char* cipher; /* both texts are null without DTLS, and valid until the next such query */
  int32_t cipher_length;
  const char* certificate;
  int32_t certificate_length;
} ulvo_connection_statistics;

typedef struct ulvo_network_statistics {
  uint64_t packets; /* all that arrived, with parity and retransmissions */
  uint64_t bytes;
  uint64_t out_of_order; /* by how many places packets were late, added up */
  uint64_t dropped;      /* lost on the network, before any repair */
  uint64_t duplicates;
  uint64_t overflow;
  uint32_t bit_rate; /* per second, like the packet rate */
  uint32_t packet_rate;
  uint32_t jitter_ms;
  uint32_t round_trip_ms;
  uint32_t latency_ms;
} ulvo_network_statistics;

typedef struct ulvo_error_correction_statistics {
  uint64_t arq_packets; /* retransmissions that arrived */
  uint64_t fec_packets; /* parity packets that arrived */
  uint64_t arq_recovered;
  uint64_t fec_recovered;
  uint64_t not_recovered; /* lost for good */
  uint64_t late;          /* arrived, or were rebuilt, when no longer needed */
  uint64_t requests;      /* packets asked for, repeats included */
  uint64_t overflow;
  uint32_t fec_bit_rate;
  uint32_t fec_packet_rate;
  uint64_t nulls_stuffed;
  uint64_t late_dropped; /* later than the limit on jitter */
} ulvo_error_correction_statistics;

ULVO_API ulvo_status ulvo_query_statistics(ulvo_handle* handle, ulvo_connection_statistics* connection,
                                           ulvo_network_statistics* network,
                                           ulvo_error_correction_statistics* error_correction);

/*
 * The system's numbers for the connection's thread and socket, for example to raise a priority; `reserved` is set
 * to 0. At least one output is needed. ULVO_ERROR_FAILED without a connection.
 */
ULVO_API ulvo_status ulvo_get_descriptors(ulvo_handle* handle, int32_t* reserved, int32_t* thread_id, int32_t* socket);

/* ---- Failover groups -------------------------------------------------------------------------------------------- */

/* A handle that delivers one stream out of several connections. It is read and queried like any other. */
typedef ulvo_handle ulvo_group_handle;

enum ulvo_failover_mode {
  ULVO_FAILOVER_SWITCH = 0,    /* plays one member at a time */
  ULVO_FAILOVER_MERGE_RTP = 1, /* merges members of one priority that carry the same RTP stream */
  ULVO_FAILOVER_MERGE_ANY = 2  /* merges plain transport streams too */
};

/*
 * Makes a group and an array of `count` member handles, which the caller configures and connects. The group owns
 * them: do not delete a member.
 *
 * latency_ms   how long the group waits for a slower member
 * priorities   optional: one for each member, none negative; the higher is preferred
 * max_bitrate  of the stream, in bits per second; it sizes the members' queues
 */
ULVO_API ulvo_status ulvo_init_failover_group(ulvo_group_handle** group, int32_t count, ulvo_handle*** members,
                                              int32_t latency_ms, const int32_t* priorities, int32_t max_bitrate,
                                              int32_t mode);

/*
 * Deletes the group and its members. It is ulvo_delete_connection_handle by another name, and refuses in the same way,
 * also from a member's callback.
 */
ULVO_API ulvo_status ulvo_delete_failover_group(ulvo_group_handle* group);

typedef struct ulvo_member_statistics {
  int32_t latency_ms; /* -1 for a member that has no statistics */
  uint64_t packets;
} ulvo_member_statistics;

/* Fills one entry for each member; `count` must be the number of members. */
ULVO_API ulvo_status ulvo_query_group_statistics(ulvo_group_handle* group, ulvo_member_statistics* entries,
                                                 int32_t count);

#ifdef __cplusplus
}
#endif

#endif /* ULVO_H */
