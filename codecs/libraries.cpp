// libgsm and libFLAC are opened at their first use, not when TAVCODECS is
// loaded: a conversion that never meets GSM 6.10 or FLAC maps neither. These
// are the functions TAVCODECS calls, each forwarding to the library's own,
// found once; with the library missing, the call that starts a coder fails
// as it does when the library finds no memory, and the codec's read or
// write fails with it.
#include <FLAC/stream_decoder.h>
#include <dlfcn.h>
#include <gsm.h>

namespace {

class Library {
 public:
  explicit Library(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  template <class F>
  F find(const char* name) const {
    return handle_ != nullptr ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_;
};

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

gsm gsm_create(void) {
  TAV_FORWARD(gsmLibrary, gsm_create);
  return real != nullptr ? real() : nullptr;
}
void gsm_destroy(gsm g) {
  TAV_FORWARD(gsmLibrary, gsm_destroy);
  if (real != nullptr) real(g);
}
int gsm_option(gsm g, int option, int* value) {
  TAV_FORWARD(gsmLibrary, gsm_option);
  return real != nullptr ? real(g, option, value) : -1;
}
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
FLAC__StreamDecoderState FLAC__stream_decoder_get_state(const FLAC__StreamDecoder* decoder) {
  TAV_FORWARD(flacLibrary, FLAC__stream_decoder_get_state);
  return real != nullptr ? real(decoder) : FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR;
}

}  // extern "C"
