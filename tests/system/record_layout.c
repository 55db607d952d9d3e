/* The public header as a C99 compiler sees it. Programs that were built against it rely on these offsets. */
#include <stddef.h>

#include "ulvo.h"

#define FIELD_AT(record, field, offset) typedef char record##_##field[offsetof(record, field) == (offset) ? 1 : -1]
#define SIZE_IS(record, size) typedef char record##_size[sizeof(record) == (size) ? 1 : -1]

FIELD_AT(ulvo_stream_info, duration, 8);
FIELD_AT(ulvo_stream_info, seek_by_percent, 12);
FIELD_AT(ulvo_stream_info, vod, 13);
FIELD_AT(ulvo_stream_info, name, 16);

FIELD_AT(ulvo_connection_statistics, uptime_seconds, 8);
FIELD_AT(ulvo_connection_statistics, last_error, 16);
FIELD_AT(ulvo_connection_statistics, connection_status, 20);
FIELD_AT(ulvo_connection_statistics, last_status_change, 24);
FIELD_AT(ulvo_connection_statistics, remote_address, 32);
FIELD_AT(ulvo_connection_statistics, local_address, 48);
FIELD_AT(ulvo_connection_statistics, dtls, 64);
FIELD_AT(ulvo_connection_statistics, certificate_status, 68);
FIELD_AT(ulvo_connection_statistics, cipher, 72);

FIELD_AT(ulvo_network_statistics, dropped, 24);
FIELD_AT(ulvo_network_statistics, bit_rate, 48);
FIELD_AT(ulvo_network_statistics, packet_rate, 52);
FIELD_AT(ulvo_network_statistics, jitter_ms, 56);
FIELD_AT(ulvo_network_statistics, round_trip_ms, 60);
FIELD_AT(ulvo_network_statistics, latency_ms, 64);

FIELD_AT(ulvo_error_correction_statistics, not_recovered, 32);
FIELD_AT(ulvo_error_correction_statistics, fec_bit_rate, 64);
FIELD_AT(ulvo_error_correction_statistics, late_dropped, 80);
SIZE_IS(ulvo_error_correction_statistics, 88);

FIELD_AT(ulvo_member_statistics, packets, 8);
SIZE_IS(ulvo_member_statistics, 16);

#if UINTPTR_MAX == UINT64_MAX
FIELD_AT(ulvo_stream_info, name_length, 24);
FIELD_AT(ulvo_stream_info, label, 32);
FIELD_AT(ulvo_stream_info, address, 48);
FIELD_AT(ulvo_stream_info, valid, 60);
SIZE_IS(ulvo_stream_info, 64);

FIELD_AT(ulvo_connection_statistics, certificate, 88);
SIZE_IS(ulvo_connection_statistics, 104);
#endif
