/* Imports a WAVE file and exports it as AIFF by driving the module through
   the C declarations of its interfaces alone: the host services come from
   libtavsound's platform (tav_host_services), the reader and the writer are
   the module's, called through their tables, and two objects are this
   program's own, which the module calls back: a sound stream receptor that
   takes the decoded samples (and prints what it got) and the file stream the
   writer writes the AIFF into.
   Usage: abi_host IN.wav OUT.aiff */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavsound/c/tavsound.h"
#include "tavsound/embed.h"

/* An IZELSTREAM over a FILE*: what the writer writes the AIFF into. */
typedef struct FileStream {
  IZELSTREAM iface; /* first: the object is its interface */
  uint32_t refs;
  const char* path;
  FILE* file;
} FileStream;

static int sameId(const ZELID* a, const ZELID* b) {
  return memcmp(a, b, sizeof *a) == 0;
}

static ZELRESULT fsQueryInterface(IZELSTREAM* self, const ZELID* iid, void** out) {
  if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;
  if (sameId(iid, &IID_IZELUNKNOWN) || sameId(iid, &IID_IZELSTREAM)) {
    self->lpVtbl->ADDREF(self);
    *out = self;
    return TAV_RESULT_OK;
  }
  *out = NULL;
  return TAV_RESULT_NO_INTERFACE;
}
static uint32_t fsAddRef(IZELSTREAM* self) {
  return ++((FileStream*)self)->refs;
}
static uint32_t fsRelease(IZELSTREAM* self) {
  FileStream* s = (FileStream*)self;
  if (--s->refs != 0) return s->refs;
  if (s->file) fclose(s->file);
  free(s);
  return 0;
}
static ZELRESULT fsOpen(IZELSTREAM* self, uint32_t mode, uint32_t options) {
  FileStream* s = (FileStream*)self;
  (void)options;
  if (s->file) return TAV_RESULT_ALREADY_OPEN;
  s->file = fopen(s->path, mode == TAV_STREAM_OPEN_WRITE ? "w+b" : "rb");
  return s->file ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsClose(IZELSTREAM* self) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const int failed = fclose(s->file) != 0;
  s->file = NULL;
  return failed ? TAV_RESULT_FAILED : TAV_RESULT_OK;
}
static ZELRESULT fsRead(IZELSTREAM* self, void* buffer, uint32_t count, uint32_t* read) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const size_t got = fread(buffer, 1, count, s->file);
  if (read) *read = (uint32_t)got;
  if (got == 0 && count != 0) return ferror(s->file) ? TAV_RESULT_FAILED : TAV_RESULT_END_OF_STREAM;
  return TAV_RESULT_OK;
}
static ZELRESULT fsReadAhead(IZELSTREAM* self, void* buffer, uint32_t count, uint32_t* read) {
  FileStream* s = (FileStream*)self;
  const long at = s->file ? ftell(s->file) : -1;
  const ZELRESULT r = fsRead(self, buffer, count, read);
  if (at >= 0) fseek(s->file, at, SEEK_SET);
  return r;
}
static ZELRESULT fsWrite(IZELSTREAM* self, const void* buffer, uint32_t count, uint32_t* written) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const size_t put = fwrite(buffer, 1, count, s->file);
  if (written) *written = (uint32_t)put;
  return put == count ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsGetPosition(IZELSTREAM* self, uint32_t* position) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const long at = ftell(s->file);
  if (at < 0 || position == NULL) return TAV_RESULT_FAILED;
  *position = (uint32_t)at;
  return TAV_RESULT_OK;
}
static ZELRESULT fsSetPosition(IZELSTREAM* self, uint32_t position) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  return fseek(s->file, (long)position, SEEK_SET) == 0 ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsGetEnd(IZELSTREAM* self, uint32_t* end) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  const long at = ftell(s->file);
  if (at < 0 || end == NULL || fseek(s->file, 0, SEEK_END) != 0) return TAV_RESULT_FAILED;
  *end = (uint32_t)ftell(s->file);
  return fseek(s->file, at, SEEK_SET) == 0 ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsFlush(IZELSTREAM* self) {
  FileStream* s = (FileStream*)self;
  if (s->file == NULL) return TAV_RESULT_NOT_OPEN;
  return fflush(s->file) == 0 ? TAV_RESULT_OK : TAV_RESULT_FAILED;
}
static ZELRESULT fsGetModes(IZELSTREAM* self, uint32_t* mode, uint32_t* options) {
  (void)self;
  if (mode) *mode = TAV_STREAM_OPEN_WRITE;
  if (options) *options = 0;
  return TAV_RESULT_OK;
}

static const IZELSTREAMVtbl kFileStreamTable = {
    fsQueryInterface, fsAddRef,      fsRelease,     fsOpen,   fsClose, fsRead,     fsReadAhead,
    fsWrite,          fsGetPosition, fsSetPosition, fsGetEnd, fsFlush, fsGetModes,
};

static IZELSTREAM* newFileStream(const char* path) {
  FileStream* s = calloc(1, sizeof *s);
  if (s == NULL) return NULL;
  s->iface.lpVtbl = &kFileStreamTable;
  s->refs = 1;
  s->path = path;
  return &s->iface;
}

/* An IZELRECEPTORSOUNDSTREAM: takes the decoded samples in the host's
   layout and counts them. */
typedef struct Receptor {
  IZELRECEPTORSOUNDSTREAM iface;
  uint32_t refs;
  ZELSOUNDFORMAT format;
  uint64_t bytes;
} Receptor;

static ZELRESULT rcQueryInterface(IZELRECEPTORSOUNDSTREAM* self, const ZELID* iid, void** out) {
  if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;
  if (sameId(iid, &IID_IZELUNKNOWN) || sameId(iid, &IID_IZELRECEPTOR) ||
      sameId(iid, &IID_IZELRECEPTORSOUNDSTREAM)) {
    self->lpVtbl->ADDREF(self);
    *out = self;
    return TAV_RESULT_OK;
  }
  *out = NULL;
  return TAV_RESULT_NO_INTERFACE; /* no anchors wanted */
}
static uint32_t rcAddRef(IZELRECEPTORSOUNDSTREAM* self) {
  return ++((Receptor*)self)->refs;
}
static uint32_t rcRelease(IZELRECEPTORSOUNDSTREAM* self) {
  return --((Receptor*)self)->refs;
}
static ZELRESULT rcSetRefCon(IZELRECEPTORSOUNDSTREAM* self, void* refCon) {
  (void)self, (void)refCon;
  return TAV_RESULT_OK;
}
static ZELRESULT rcSetStatus(IZELRECEPTORSOUNDSTREAM* self, void* status) {
  (void)self, (void)status;
  return TAV_RESULT_OK;
}
/* Decoded samples in the host's layout: no sample type, the decompressor
   offered last (none for PCM). */
static ZELRESULT rcInquireFormat(IZELRECEPTORSOUNDSTREAM* self, uint32_t rateCount, int32_t* rates,
                                 uint32_t value, uint32_t bitCount, int32_t* bits,
                                 uint32_t typeCount, ZELID* types, uint32_t compressionCount,
                                 ZELID* compressions) {
  static const ZELID none = {{0}};
  (void)self, (void)rateCount, (void)rates, (void)value, (void)bitCount, (void)bits;
  if (types && typeCount > 0) types[0] = none;
  if (compressions && compressionCount > 0) {
    ZELID chosen = none;
    for (uint32_t i = compressionCount; i-- > 0;) {
      if (!sameId(&compressions[i], &none)) {
        chosen = compressions[i];
        break;
      }
    }
    compressions[0] = chosen;
  }
  return TAV_RESULT_OK;
}
static ZELRESULT rcSetFormat(IZELRECEPTORSOUNDSTREAM* self, ZELSOUNDFORMAT* format) {
  if (format == NULL) return TAV_RESULT_FAILED;
  ((Receptor*)self)->format = *format;
  return TAV_RESULT_OK;
}
static ZELRESULT rcReceiveSoundStream(IZELRECEPTORSOUNDSTREAM* self, IZELSOUNDSTREAM* stream) {
  Receptor* r = (Receptor*)self;
  uint8_t chunk[4096];
  for (;;) {
    uint32_t got = 0;
    const ZELRESULT res = stream->lpVtbl->READ(stream, chunk, sizeof chunk, &got);
    if (res == TAV_RESULT_END_OF_STREAM || (res == TAV_RESULT_OK && got == 0)) return TAV_RESULT_OK;
    if (res != TAV_RESULT_OK) return res;
    r->bytes += got;
  }
}

static const IZELRECEPTORSOUNDSTREAMVtbl kReceptorTable = {
    rcQueryInterface, rcAddRef,        rcRelease,   rcSetRefCon,
    rcSetStatus,      rcInquireFormat, rcSetFormat, rcReceiveSoundStream,
};

static int failed(const char* step, ZELRESULT r) {
  fprintf(stderr, "abi_host: %s failed: %s\n", step, tav_result_name(r));
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: abi_host IN.wav OUT.aiff\n");
    return 2;
  }
  tav_host* platform = NULL;
  ZELRESULT r = tav_host_new(NULL, &platform);
  if (r != TAV_RESULT_OK) {
    fprintf(stderr, "abi_host: %s\n", tav_last_error());
    return 1;
  }
  IZELHOST* host = tav_host_services(platform);
  IZELDATASERVICES* data = NULL;
  IZELDATAOBJECT* source = NULL;
  IZELREADER* reader = NULL;
  IZELREADER* decoder = NULL;
  IZELWRITER* writer = NULL;
  IZELSTREAM* out = NULL;
  int status = 0;

  r = host->lpVtbl->NEWINSTANCE(host, &CLSID_HOSTSERVICES, &IID_IZELDATASERVICES, (void**)&data);
  if (r == TAV_RESULT_OK) r = data->lpVtbl->NEWFILEDATAOBJECT(data, argv[1], &source);
  if (r == TAV_RESULT_OK)
    r = host->lpVtbl->NEWINSTANCE(host, &CLSID_WAVE, &IID_IZELREADER, (void**)&reader);
  if (r == TAV_RESULT_OK) r = reader->lpVtbl->SETREADERDATASOURCE(reader, source);
  if (r != TAV_RESULT_OK) status = failed("opening the WAVE reader", r);

  /* The decoded samples through a receptor of this program's own. */
  if (status == 0) {
    Receptor receptor = {{&kReceptorTable}, 1, {0}, 0};
    r = host->lpVtbl->NEWINSTANCE(host, &CLSID_WAVE, &IID_IZELREADER, (void**)&decoder);
    if (r == TAV_RESULT_OK) r = decoder->lpVtbl->SETREADERDATASOURCE(decoder, source);
    if (r == TAV_RESULT_OK)
      r = decoder->lpVtbl->READ(decoder, (IZELRECEPTOR*)&receptor, &IID_IZELRECEPTORSOUNDSTREAM);
    if (r != TAV_RESULT_OK) {
      status = failed("decoding the WAVE", r);
    } else {
      const ZELSOUNDFORMAT* f = &receptor.format;
      printf("%s: %d Hz, %d channels, %d bits, %d frames; %llu bytes decoded\n", argv[1],
             f->iFrameRate, f->iNumChannels, f->iBitsPerSample, f->iNumFrames,
             (unsigned long long)receptor.bytes);
      if (receptor.bytes != (uint64_t)f->iNumFrames * (uint64_t)f->iBytesPerFrame)
        status =
            failed("decoding the WAVE (not the frames the header declares)", TAV_RESULT_FAILED);
    }
    if (receptor.refs != 1) status = failed("releasing the receptor", TAV_RESULT_OBJECTS_ALIVE);
  }

  if (status == 0) {
    r = host->lpVtbl->NEWINSTANCE(host, &CLSID_AIFF, &IID_IZELWRITER, (void**)&writer);
    if (r == TAV_RESULT_OK) r = writer->lpVtbl->SETWRITERDATASOURCE(writer, reader);
    if (r == TAV_RESULT_OK && (out = newFileStream(argv[2])) == NULL) r = TAV_RESULT_OUT_OF_MEMORY;
    if (r == TAV_RESULT_OK) r = writer->lpVtbl->WRITETOZELSTREAM(writer, out);
    if (r != TAV_RESULT_OK) status = failed("writing the AIFF", r);
  }

  if (out) out->lpVtbl->RELEASE(out);
  if (writer) writer->lpVtbl->RELEASE(writer);
  if (reader) reader->lpVtbl->RELEASE(reader);
  if (decoder) decoder->lpVtbl->RELEASE(decoder);
  if (source) source->lpVtbl->RELEASE(source);
  if (data) data->lpVtbl->RELEASE(data);
  tav_host_free(platform);
  if (status != 0) remove(argv[2]);
  return status;
}
