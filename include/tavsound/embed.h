/* The host platform for programs in C and other languages (libtavsound): a
   host with the module loaded, sounds opened from files, memory or the
   resources of a resource file, their description, their samples decoded,
   and conversions as the tool makes them.

   Every call returns a result code (TAV_RESULT_OK = 0) and on failure leaves
   a message for tav_last_error() on the calling thread; nothing throws. Each
   handle is freed by one call. A host and its sounds are used by one thread
   at a time; use one host per thread. */
#ifndef TAVSOUND_EMBED_H
#define TAVSOUND_EMBED_H

#include <stddef.h>
#include <stdint.h>

#include "tavsound/c/results.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TAVSOUND_BUILDING_EMBED)
#define TAV_API __attribute__((visibility("default")))
#else
#define TAV_API
#endif

struct IZELHOST;
typedef struct tav_host tav_host;
typedef struct tav_sound tav_sound;

/* The message of the last failure on this thread ("" when none). */
TAV_API const char* tav_last_error(void);
/* What the last failure on this thread was about. */
typedef enum tav_error_kind {
  TAV_ERROR_OTHER = 0,
  TAV_ERROR_ARGUMENT = 1 /* a value the caller passed: a format, an encoding, a width */
} tav_error_kind;
TAV_API int32_t tav_last_error_kind(void);
/* The name of a result code ("kResultSourceRefused"), or its hex value. */
TAV_API const char* tav_result_name(ZELRESULT code);
/* The version of the library, "MAJOR.MINOR.PATCH". */
TAV_API const char* tav_version(void);
/* Frees memory the library handed out (JSON text, converted bytes). */
TAV_API void tav_free(void* memory);

/* A host with the modules at module_path loaded and their classes
   registered: a module file, or a folder whose every module is loaded.
   NULL: $TAVSOUND_MODULE, else the folder tavsound/ beside this library. */
TAV_API ZELRESULT tav_host_new(const char* module_path, tav_host** out);
/* Frees the host and unloads its modules; free its sounds first. */
TAV_API void tav_host_free(tav_host* host);
/* The host's services as the module sees them (IZELHOST of the C
   declarations), for hosts that drive the module's interfaces themselves.
   Not counted: valid while the host lives. */
TAV_API struct IZELHOST* tav_host_services(tav_host* host);

/* Opens the sound of a file and reads its header. resource picks one snd
   resource of a resource file (its id in decimal, else its name; a name
   several resources share is refused with their ids); NULL for a sound file. */
TAV_API ZELRESULT tav_sound_open_file(tav_host* host, const char* path, const char* resource,
                                      tav_sound** out);
/* Opens a sound of a file on a disk image: volume_path names the file
   ("Volume:Folder:File", or without the volume's name); resource picks one
   of its snd resources (as tav_sound_open_file takes it), NULL its data fork.
   The image is read whole. */
TAV_API ZELRESULT tav_sound_open_volume(tav_host* host, const char* path, const char* volume_path,
                                        const char* resource, tav_sound** out);
/* The same over a copy of size bytes; name stands for them in messages. */
TAV_API ZELRESULT tav_sound_open_memory(tav_host* host, const void* bytes, size_t size,
                                        const char* name, tav_sound** out);
TAV_API void tav_sound_free(tav_sound* sound);

/* The records below start with their size: the caller sets it to sizeof the
   record it was built with. The library fills or reads only the fields that
   fit, so a record can grow at its end; a size below the first version's is
   refused. */

/* What `tavsound info` tells of a sound. Strings stay valid while the sound
   lives. */
typedef struct tav_info {
  uint32_t size;         /* sizeof(tav_info) */
  const char* container; /* "WAVE", "AIFF", "AIFC", "snd", "au", "CAF" */
  const char* encoding;  /* "PCM 16-bit", "IMA ADPCM", "IMA4", ... */
  int32_t sample_rate;
  int32_t channels;
  int32_t bits_per_sample;
  uint32_t frames;
  double duration_seconds;
  uint32_t data_offset;
  uint32_t data_size;
  int32_t block_align;
  int32_t has_loop; /* 1: the sustain loop below */
  uint32_t loop_start_frame;
  uint32_t loop_end_frame;
  uint32_t marker_count;
} tav_info;

typedef struct tav_marker {
  uint32_t size; /* sizeof(tav_marker) */
  int32_t id;
  uint32_t frame;
  const char* label; /* valid while the sound lives */
  /* Appended: 1 for a marker past the sound's last frame (info's "outside";
     a conversion drops it), else 0. */
  int32_t outside;
} tav_marker;

TAV_API ZELRESULT tav_sound_info(tav_sound* sound, tav_info* out);
/* The sample rate with its fraction (22254.5454... Hz for the classic Mac
   rate); tav_info's sample_rate is its whole part. */
TAV_API ZELRESULT tav_sound_rate(tav_sound* sound, double* out);
TAV_API ZELRESULT tav_sound_marker(tav_sound* sound, uint32_t index, tav_marker* out);
/* The JSON object of `tavsound info --json`; free it with tav_free. */
TAV_API ZELRESULT tav_sound_info_json(tav_sound* sound, char** json);

/* The snd resources of a resource file as the JSON array `tavsound list
   --json` gives as "resources": each one's id, name and what info tells of
   it; free it with tav_free. */
TAV_API ZELRESULT tav_resources_json(tav_host* host, const char* path, char** json);

/* Decoded samples, interleaved by channel. Integers are full scale (8-bit
   data in the top byte, wider data cut to the top 16 bits for INT16);
   floats are those scaled by 2^-31 and lie in [-1, 1): the very top of the
   scale gives the FLOAT32 just below 1 (FLOAT64 holds every value exactly). */
typedef enum tav_sample_format {
  TAV_SAMPLES_INT16 = 1,
  TAV_SAMPLES_INT32 = 2,
  TAV_SAMPLES_FLOAT32 = 3,
  TAV_SAMPLES_FLOAT64 = 4
} tav_sample_format;

/* Reads up to max_frames frames, in format (a tav_sample_format), from where
   the last read ended into frames (max_frames x channels samples). *got is 0 at the end of the
   sound. When decoding fails after some frames, those come first and the next call reports the
   failure. */
TAV_API ZELRESULT tav_sound_read(tav_sound* sound, int32_t format, void* frames, size_t max_frames,
                                 size_t* got);
/* The next read starts again at the first frame. */
TAV_API ZELRESULT tav_sound_rewind(tav_sound* sound);
/* The next read starts at frame: the frames before it are decoded and
   dropped a block at a time (from the first frame again when frame lies
   behind the last read), never held. A frame past the end leaves the sound
   at its end; *at (when given) is where the next read starts. */
TAV_API ZELRESULT tav_sound_seek(tav_sound* sound, uint64_t frame, uint64_t* at);

/* A sound over samples in memory, interleaved by channel, as the source of a
   conversion (and of reads): a copy of frames x channels samples in format
   (a tav_sample_format; floats full scale at +-1.0) at rate Hz. name stands
   for them in messages (NULL: "(samples)"). */
TAV_API ZELRESULT tav_sound_open_samples(tav_host* host, int32_t format, const void* samples,
                                         size_t frames, int32_t channels, int32_t rate,
                                         const char* name, tav_sound** out);

/* The options of `tavsound convert`. */
typedef struct tav_convert_options {
  uint32_t size;  /* sizeof(tav_convert_options) */
  const char* to; /* "wav", "aiff", "aifc", "snd", "au", "caf", "rifx", "sd2" (to a file only), "flac", "gsm"; NULL: from the output's extension */
  int32_t pcm;    /* 1: decode compressed samples to PCM */
  /* Appended: the output's encoding, as `tavsound convert -e ENC -b BITS`
     takes it (sox's names or a unique start of one; NULL and 0, or a record
     that ends before them: the source's). */
  const char* encoding;
  int32_t bits;
  /* Appended: convert's --dither and --fast (1: on), --rate (Hz, a fraction
     allowed; 0: the source's), --quality ("quick", "low", "medium", "high",
     "very-high"; NULL: high), --channels (1 or 2; 0: the source's), --gain
     (when gain is 1, by gain_db decibels) and --norm (when norm is 1, the
     peak to norm_dbfs, at most 0). A record that ends before a field leaves
     it off. */
  int32_t dither;
  int32_t fast;
  double rate;
  const char* quality;
  int32_t channels;
  int32_t gain;
  double gain_db;
  int32_t norm;
  double norm_dbfs;
  /* Appended: convert's --compression (when compression is 1, FLAC's level
     compression_level, 0 to 8; a target other than FLAC refuses it). A
     record that ends before it: the codec's default level. */
  int32_t compression;
  int32_t compression_level;
} tav_convert_options;

/* Converts the sound into the file at path; the file is replaced only when
   the conversion succeeds. A path that leads to the sound's own file (by a
   link, or a hard link) is refused. */
TAV_API ZELRESULT tav_sound_convert_file(tav_sound* sound, const char* path,
                                         const tav_convert_options* options);
/* Converts the sound into memory (options->to is needed); free *bytes with
   tav_free. */
TAV_API ZELRESULT tav_sound_convert_memory(tav_sound* sound, const tav_convert_options* options,
                                           void** bytes, size_t* size);

/* What the sound's last successful conversion warned of, as `tavsound convert`
   tells it after a success ("NAME: warning: ..." for the input, "PATH: warning:
   ..." for what the output's container cannot hold), one line each ending in
   a newline; "" when it warned of nothing. Free *text with tav_free. */
TAV_API ZELRESULT tav_sound_warnings(tav_sound* sound, char** text);

/* How a batch names its outputs. */
typedef struct tav_plan_options {
  uint32_t size;        /* sizeof(tav_plan_options) */
  const char* out_dir;  /* the folder the outputs go into */
  const char* to;       /* "wav", "aiff", "aifc", "snd", "au", "caf", "rifx", "sd2", "flac", "gsm": the outputs' extension */
  int32_t recursive;    /* 1: the folders inside folders too, as `convert -R` */
  int32_t name_by_id;   /* 1: a resource's output named by its id alone (--name-by id) */
  const char* resource; /* NULL, or only that snd resource of each input (its id or name) */
  /* Appended: 1: disk images give the sounds of their files (each with its
     "volume_path", for tav_sound_open_volume), named in a folder of the
     image's name that mirrors the file's folders on the volume; 0, or a
     record that ends before it: disk images are refused as convert refuses
     them. */
  int32_t images;
} tav_plan_options;

/* The outputs `tavsound convert --out-dir` would write for inputs (files
   and folders), without writing any: a JSON object whose "outputs" lists
   one for each sound in the order convert makes them, each with "input"
   (the file), "label" (the sound as messages name it), "resource" (the snd
   resource's id, or null), "output" (its path in out_dir, named and told
   apart as convert names it), "volume_path" (the file on a disk image, or
   null), "ok" (false: not to be made, with "step",
   "code" (may be ""), "reason" and "message" saying why) and "same_body"
   (the ids of resources written by it); "skipped" counts the files of
   folders that are no sounds and "notes" lists what the walk left out.
   Free it with tav_free. */
TAV_API ZELRESULT tav_plan_json(const char* const* inputs, size_t count,
                                const tav_plan_options* options, char** json);

#ifdef __cplusplus
}
#endif

#endif
