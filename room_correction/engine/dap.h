/* libdap_lib_shared: zero-latency FIR convolution of interleaved stereo audio for room correction.
 *
 * Threads: dap_process belongs to the audio thread and never allocates, locks or waits.
 * The other calls may block (file reading, filter preparation) and must not be made on the
 * audio thread; they are serialised by the engine, so any non-audio thread may make them.
 * dap_destroy must not run while dap_process runs. */
#ifndef DAP_H
#define DAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define DAP_EXPORT __attribute__((visibility("default")))
#else
#define DAP_EXPORT
#endif

typedef struct dap_engine* dap_handle;
typedef struct dap_context dap_context;

/* The interface version a caller passes to dap_create. */
#define DAP_INTERFACE_MAJOR 5
#define DAP_INTERFACE_MINOR 5

/* Result codes. dap_create may return DAP_OK with DAP_FLAG_NO_REALTIME or'ed in. */
enum
{
    DAP_OK = 0,
    DAP_ERR_ARGUMENT = 1,          /* null handle, path or buffer, or an argument out of range */
    DAP_ERR_OPEN = 2,              /* the file could not be opened or read */
    DAP_ERR_FORMAT = 3,            /* neither a filter file nor a WAV file this engine reads */
    DAP_ERR_TRUNCATED = 4,         /* the file is shorter or longer than its header says */
    DAP_ERR_CHECKSUM = 5,          /* the filter file's checksum does not match its contents */
    DAP_ERR_TAPS = 6,              /* an impulse response has no taps or more than DAP_MAX_TAPS */
    DAP_ERR_SAMPLES = 7,           /* a tap is not a finite number */
    DAP_ERR_RATES = 8,             /* no rate, too many, a duplicate or one out of range */
    DAP_ERR_CHANNELS = 9,          /* not 1 or 2 channels */
    DAP_ERR_TOO_LARGE = 10,        /* the file is larger than any valid filter */
    DAP_ERR_NO_MEMORY = 11,
    DAP_ERR_RATE_UNSUPPORTED = 12, /* the filter has no impulse response for the current rate */
    DAP_ERR_NO_FILTER = 13,        /* no filter is loaded */
    DAP_ERR_VERSION = 14,          /* the caller was built for another interface version */
    DAP_ERR_CONTEXT = 15,          /* the context is not this library's */
    DAP_FLAG_NO_REALTIME = 0x10    /* created; worker threads run without real-time priority */
};

enum
{
    DAP_MAX_TAPS = 262144,
    DAP_MAX_RATES = 8,
    DAP_MIN_RATE = 8000,
    DAP_MAX_RATE = 768000
};

/* The library's process-wide context (shared FFT plans); pass it to dap_create. */
DAP_EXPORT const dap_context* dap_getContext(void);

/* Creates an engine into *handle. maxRates: capacity of the rate lists the caller asks for
 * (1..8); workerPartition: FFT partitions of this many frames and more are computed on worker
 * threads, smaller ones on the audio thread (a power of two, 256..65536); then the caller's
 * interface version. Returns DAP_OK or DAP_FLAG_NO_REALTIME on success, an error code
 * otherwise (and *handle is then null). */
DAP_EXPORT int dap_create(dap_handle* handle, const dap_context* context,
                          int maxRates, int workerPartition, int versionMajor, int versionMinor);

/* Frees the engine and everything it holds. */
DAP_EXPORT void dap_destroy(dap_handle handle);

/* Loads a ".filter" file or a WAV impulse response (UTF-8 path). On success the engine
 * filters with the impulse response for the current sample rate (or passes audio through
 * when the filter has none for it); on failure the engine holds no filter and passes audio
 * through. */
DAP_EXPORT int dap_loadFilterFromFile(dap_handle handle, const char* path);

/* Writes the loaded filter's rates in ascending order into rates (at most count entries,
 * followed by a 0 entry when there is room). Returns DAP_OK when the current sample rate is
 * among them, DAP_ERR_RATE_UNSUPPORTED when it is not, DAP_ERR_NO_FILTER (and rates[0] = 0)
 * when no filter is loaded. */
DAP_EXPORT int dap_getFilterSamplerates(dap_handle handle, int* rates, int count);

/* Sets the stream's sample rate and selects the filter's impulse response for it. Until a
 * rate is set, a loaded filter passes audio through. */
DAP_EXPORT int dap_setSamplerate(dap_handle handle, int sampleRate);

/* 1 filters, 0 passes audio through unchanged (bit for bit, once the change is done).
 * Safe on any thread.
 *
 * Every change of what is heard - a filter load, a rate change, enabling or disabling - is
 * click-free: the audio thread runs the old and the new path side by side until the new
 * filter has settled (at most one second; a filter started with empty history needs as much
 * input as holds all but -50 dB of its energy), then crossfades over 40 ms. Changes made
 * meanwhile follow when it ends. An engine that has processed no audio yet switches at
 * once. */
DAP_EXPORT int dap_enable(dap_handle handle, int enable);

/* Filters frames of interleaved audio; input and output may be the same buffer. Only
 * channels == 2 is filtered; any other count is copied through and DAP_ERR_CHANNELS
 * returned. Adds no latency, at any frame count. Audio thread. */
DAP_EXPORT int dap_process(dap_handle handle, const float* input, float* output, int frames, int channels);

/* Aligned allocation for the caller's audio buffers; alignment is a power of two. Null on
 * failure or a zero size. */
DAP_EXPORT void* dap_malloc(size_t size, size_t alignment);
DAP_EXPORT void dap_free(void* block);

#ifdef __cplusplus
}
#endif

#endif
