/* The records the application and the core exchange. The core allocates every record; the
 * application writes only their elements and never frees what it hands over. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every entry of the core is exported with default visibility (the core hides everything else). */
#define QUORVANE_API __attribute__((visibility("default")))

/* A byte list; `len` belongs to the core (it knows what it allocated). */
typedef struct wire_uint_8_list {
    uint8_t* ptr;
    int32_t len;
} wire_uint_8_list;

/* A list of byte lists, one pointer per entry. */
typedef struct wire_StringList {
    wire_uint_8_list** ptr;
    int32_t len;
} wire_StringList;

/* A list of signed 32-bit integers, elements aligned to 4 bytes. */
typedef struct wire_int_32_list {
    int32_t* ptr;
    int32_t len;
} wire_int_32_list;

/* The portable message object. The sender owns it: the posting function copies what it needs
 * before it returns. */
typedef enum QvMessageType {
    QvMessage_Null = 0,
    QvMessage_Bool = 1,
    QvMessage_Int32 = 2,
    QvMessage_Int64 = 3,
    QvMessage_Double = 4,
    QvMessage_String = 5, /* UTF-8, `length` bytes followed by a NUL */
    QvMessage_Array = 6,
    QvMessage_TypedUint8 = 7,
    QvMessage_TypedInt32 = 8,
} QvMessageType;

typedef struct QvMessage {
    int32_t type; /* a QvMessageType */
    union {
        bool as_bool;
        int32_t as_int32;
        int64_t as_int64;
        double as_double;
        struct {
            intptr_t length;
            char* values;
        } as_string;
        struct {
            intptr_t length;
            struct QvMessage** values;
        } as_array;
        struct {
            intptr_t length;
            uint8_t* values;
        } as_typed_uint8;
        struct {
            intptr_t length;
            int32_t* values;
        } as_typed_int32;
    } value;
} QvMessage;

/* The result of a sync call: an array [payload, success flag]. Freed with free_WireSyncReturn. */
typedef QvMessage* WireSyncReturn;

/* Delivers `message` to the application's port `port`; false when nobody listens there. */
typedef bool (*QvPostCObjectFn)(int64_t port, QvMessage* message);

/* The bytes of the messages posted to `port` that the application has not handled yet; -1 when
 * nobody listens there. A producer of the core may pause while this is high. */
typedef int64_t (*QvPortBacklogFn)(int64_t port);

QUORVANE_API wire_uint_8_list* new_uint_8_list_0(int32_t len);
QUORVANE_API wire_StringList* new_StringList_0(int32_t len);
QUORVANE_API wire_int_32_list* new_int_32_list_0(int32_t len);
QUORVANE_API void free_WireSyncReturn(WireSyncReturn result);
QUORVANE_API void store_app_post_cobject(QvPostCObjectFn post);
/* Optional for the application: without it the core's producers never pause. */
QUORVANE_API void store_app_port_backlog(QvPortBacklogFn backlog);

/* A pixel-buffer texture as the core sees it: the address of this record is the pointer given to
 * session_register_pixelbuffer_texture. The core calls `write` from its own thread with one whole
 * frame of packed RGBA pixels (rows `stride` bytes apart); the bytes are valid during the call only.
 * Registering 0 for the display is a barrier: when that call returns, no write is running and none
 * will start, so the owner may free the record. */
typedef struct QvRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
} QvRect;

typedef struct QvPixelBufferSink {
    void* context;
    void (*write)(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
    /* Optional (0 when the owner does not take it): `write`, with the `count` rectangles of the
     * frame that differ from the frame written to this sink just before, of the same size. The
     * whole frame is valid as for `write`; an owner may still take it whole. */
    void (*write_changed)(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride,
                          const QvRect* changed, int32_t count);
} QvPixelBufferSink;

/* A GPU texture's output as the core sees it: the address of this record is the pointer given to
 * session_register_gpu_texture. The core renders a frame into the texture by calling `render` from
 * its own thread with packed RGBA pixels (rows `stride` bytes apart), valid during the call only;
 * the texture's owner uploads them into its GPU texture. Registering 0 is the same barrier as for
 * the pixel-buffer sink. */
typedef struct QvGpuTextureOutput {
    void* context;
    void (*render)(void* context, const uint8_t* rgba, int32_t width, int32_t height, int32_t stride);
} QvGpuTextureOutput;

/* The frame of a display, lent until session_next_rgba; null when there is none. `session_id` is
 * the session's UUID in its text form, NUL-terminated. */
QUORVANE_API const uint8_t* session_get_rgba(const char* session_id, int32_t display);

#ifdef __cplusplus
}
#endif
