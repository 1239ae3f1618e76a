// libgsm and libFLAC are opened at their first use, not when TAVCODECS is
// loaded: a conversion that never meets GSM 6.10 or FLAC maps neither. These
// are the functions TAVCODECS calls, each forwarding to the library's own,
// found once; with the library missing, the call that starts a coder fails
// as it does when the library finds no memory, and the codec's read or
// write fails with it.
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <dlfcn.h>
#include <gsm.h>

namespace {

// Defines a subset of the libgsm and libFLAC entry points under their own names, so callers link
// to these and not to the libraries. Each function keeps a static pointer, filled on its first
// call from the one handle its library has for the process, and passes its arguments through
// unchanged. When the pointer is null it returns the failure value its callers already handle, or
// does nothing if it returns void.
class Library {
 public:
  // RTLD_NOW makes a library with unresolved symbols fail here, not in the middle of a conversion.
  // RTLD_LOCAL keeps its symbols, which share the names defined below, out of the global scope. A
  // failed open leaves a null handle and throws nothing.
  explicit Library(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  // A copy would close the same handle a second time.
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  template <class F>
  F find(const char* name) const {
    // The null test matters beyond a missing library: on Linux a null handle is RTLD_DEFAULT, so
    // dlsym would search the global scope and could return the forwarder itself, which would then
    // call itself forever.
    return handle_ != nullptr ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

// The function-local static is opened once even if several threads arrive together. A failed open
// is remembered too, so it is not tried again.
const Library& gsmLibrary() {
  static const Library library(TAVCODECS_GSM_SONAME);
  return library;
}
const Library& flacLibrary() {
  static const Library library(TAVCODECS_FLAC_SONAME);
  return library;
}

// The library's function of this name and type, looked up once.
#define TAV_FORWARD(library, name) static const auto real = library().find<decltype(&::name)>(#name)

}  // namespace

extern "C" {

// The type comes from the header's declaration and the string from the same token: here real is a
// pointer to a function taking nothing and returning gsm, looked up as "gsm_create".
gsm gsm_create(void) {
  TAV_FORWARD(gsmLibrary, gsm_create);
  return real != nullptr ? real() : nullptr;
}
void gsm_destroy(gsm g) {
  TAV_FORWARD(gsmLibrary, gsm_destroy);
  if (real != nullptr) real(g);
}
// -1 is also what libgsm returns for an option it does not know.
int gsm_option(gsm g, int option, int* value) {
  TAV_FORWARD(gsmLibrary, gsm_option);
  return real != nullptr ? real(g, option, value) : -1;
}
// With no library the coded bytes stay unwritten and nothing reports it; the null from gsm_create
// is the signal.
void gsm_encode(gsm g, gsm_signal* source, gsm_byte* coded) {
  TAV_FORWARD(gsmLibrary, gsm_encode);
  if (real != nullptr) real(g, source, coded);
}
int gsm_decode(gsm g, gsm_byte* coded, gsm_signal* target) {
  TAV_FORWARD(gsmLibrary, gsm_decode);
  return real != nullptr ? real(g, coded, target) : -1;
}

FLAC__StreamDecoder* FLAC__stream_decoder_new(void) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_new);
  return real != nullptr ? real() : nullptr;
}
void FLAC__stream_decoder_delete(FLAC__StreamDecoder* decoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_delete);
  if (real != nullptr) real(decoder);
}
// The callbacks and client pointer go straight to libFLAC, which calls them itself.
FLAC__StreamDecoderInitStatus FLAC__stream_decoder_init_stream(
    FLAC__StreamDecoder* decoder, FLAC__StreamDecoderReadCallback read,
    FLAC__StreamDecoderSeekCallback seek, FLAC__StreamDecoderTellCallback tell,
    FLAC__StreamDecoderLengthCallback length, FLAC__StreamDecoderEofCallback eof,
    FLAC__StreamDecoderWriteCallback write, FLAC__StreamDecoderMetadataCallback metadata,
    FLAC__StreamDecoderErrorCallback error, void* client) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_init_stream);
  return real != nullptr
             ? real(decoder, read, seek, tell, length, eof, write, metadata, error, client)
             : FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR;
}
FLAC__bool FLAC__stream_decoder_process_single(FLAC__StreamDecoder* decoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_process_single);
  return real != nullptr ? real(decoder) : false;
}
FLAC__bool FLAC__stream_decoder_flush(FLAC__StreamDecoder* decoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_flush);
  return real != nullptr ? real(decoder) : false;
}
FLAC__StreamDecoderState FLAC__stream_decoder_get_state(const FLAC__StreamDecoder* decoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_get_state);
  return real != nullptr ? real(decoder) : FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
}

FLAC__StreamEncoder* FLAC__stream_encoder_new(void) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_new);
  return real != nullptr ? real() : nullptr;
}
void FLAC__stream_encoder_delete(FLAC__StreamEncoder* encoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_delete);
  if (real != nullptr) real(encoder);
}
// The encoder's init status has no value for failed memory, so the general error is returned; it
// refers the caller to the encoder's state, which below reports the allocation error.
FLAC__StreamEncoderInitStatus FLAC__stream_encoder_init_stream(
    FLAC__StreamEncoder* encoder, FLAC__StreamEncoderWriteCallback write,
    FLAC__StreamEncoderSeekCallback seek, FLAC__StreamEncoderTellCallback tell,
    FLAC__StreamEncoderMetadataCallback metadata, void* client) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_init_stream);
  return real != nullptr ? real(encoder, write, seek, tell, metadata, client)
                         : FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR;
}
// The count is per channel: 4096 samples of stereo read 8192 values from the buffer.
FLAC__bool FLAC__stream_encoder_process_interleaved(FLAC__StreamEncoder* encoder,
                                                    const FLAC__int32 buffer[], uint32_t samples) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_process_interleaved);
  return real != nullptr ? real(encoder, buffer, samples) : false;
}
FLAC__bool FLAC__stream_encoder_finish(FLAC__StreamEncoder* encoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_finish);
  return real != nullptr ? real(encoder) : false;
}
FLAC__StreamEncoderState FLAC__stream_encoder_get_state(const FLAC__StreamEncoder* encoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_encoder_get_state);
  return real != nullptr ? real(encoder) : FLAC__STREAM_ENCODER_MEMORY_ALLOCATION_ERROR;
}

// The encoder's settings, each taking one value.
#define TAV_FORWARD_SETTER(name, type)                        \
  FLAC__bool name(FLAC__StreamEncoder* encoder, type value) { \
    TAV_FORWARD(flacLibrary, name);                           \
    return real != nullptr ? real(encoder, value) : false;    \
  }
// Each line defines one whole function, whose value type must match the header's declaration.
// False is also libFLAC's answer when the encoder is already initialised, so settings come before
// init.
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_channels, uint32_t)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_bits_per_sample, uint32_t)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_sample_rate, uint32_t)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_compression_level, uint32_t)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_blocksize, uint32_t)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_streamable_subset, FLAC__bool)
TAV_FORWARD_SETTER(FLAC__stream_encoder_set_total_samples_estimate, FLAC__uint64)
#undef TAV_FORWARD_SETTER

}  // extern "C"
