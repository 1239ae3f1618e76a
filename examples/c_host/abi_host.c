/* A host written in C that imports a WAVE file and exports it as AIFF
   through the C declarations of the ABI alone: it loads the module with
   dlopen, serves it its own host services (c_services.c), drives the
   module's reader and writer through their tables, and hands the reader a
   sound stream receptor of its own that takes the decoded samples (and
   prints what it got).
   Usage: abi_host IN.wav OUT.aiff [MODULE]  (default: $TAVSOUND_MODULE, else
   the installed module) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "c_services.h"
#include "tavsound/c/tavsound.h"

/* Compares the two ids byte for byte over the whole struct and yields 1 on a match, the reverse of
   memcmp's 0. */
static int sameId(const ZELID* a, const ZELID* b) {
  return memcmp(a, b, sizeof *a) == 0;
}

/* An IZELRECEPTORSOUNDSTREAM: takes the decoded samples in the host's
   layout and counts them. */
typedef struct Receptor {
  /* Must stay the first member: the methods cast the interface pointer straight back to Receptor*,
     which works only while both share one address. */
  IZELRECEPTORSOUNDSTREAM iface;
  /* Starts at 1 for main's own hold. Since the object lives on main's stack, reaching 0 frees
     nothing; the count exists to be checked after decoding. */
  uint32_t refs;
  ZELSOUNDFORMAT format;
  uint64_t bytes;
} Receptor;

/* Answers for three ids with the same pointer, as one table serves them all. Any other id sets
   *out to NULL, so the caller is not left with a stale pointer. */
static ZELRESULT rcQueryInterface(IZELRECEPTORSOUNDSTREAM* self, const ZELID* iid, void** out) {
  if (iid == NULL || out == NULL) return TAV_RESULT_FAILED;
  if (sameId(iid, &IID_IZELUNKNOWN) || sameId(iid, &IID_IZELRECEPTOR) ||
      sameId(iid, &IID_IZELRECEPTORSOUNDSTREAM)) {
    /* The reference is counted before the pointer is handed out, so the caller owes one RELEASE
       for each successful query. */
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
  /* The all-zero id stands for "nothing chosen" in both the type and the compression lists. */
  static const ZELID none = {{0}};
  (void)self, (void)rateCount, (void)rates, (void)value, (void)bitCount, (void)bits;
  if (types && typeCount > 0) types[0] = none;
  if (compressions && compressionCount > 0) {
    ZELID chosen = none;
    /* Walks backwards to find the last non-zero entry; testing before decrementing keeps the
       unsigned index from wrapping. With {none, A, B} it starts at index 2 and picks B; with only
       zero ids, chosen stays none. */
    for (uint32_t i = compressionCount; i-- > 0;) {
      if (!sameId(&compressions[i], &none)) {
        chosen = compressions[i];
        break;
      }
    }
    /* The answer goes back in slot 0 of the caller's own array, overwriting the offer there, so it
       is written only after the search is done. */
    compressions[0] = chosen;
  }
  return TAV_RESULT_OK;
}
/* Keeps a copy of the struct, so main can still read the format after the decoder's READ has
   returned. */
static ZELRESULT rcSetFormat(IZELRECEPTORSOUNDSTREAM* self, ZELSOUNDFORMAT* format) {
  if (format == NULL) return TAV_RESULT_FAILED;
  ((Receptor*)self)->format = *format;
  return TAV_RESULT_OK;
}
/* Drains the stream in chunks of up to 4096 bytes, adding up sizes and discarding the samples.
   Both an end-of-stream result and a successful read of 0 bytes finish it; without the second
   test, a stream that ends that way would loop forever. */
static ZELRESULT rcReceiveSoundStream(IZELRECEPTORSOUNDSTREAM* self, IZELSOUNDSTREAM* stream) {
  Receptor* r = (Receptor*)self;
  uint8_t chunk[4096];
  for (;;) {
    /* Reset on each pass so that a count from the previous chunk cannot be added twice. */
    uint32_t got = 0;
    const ZELRESULT res = stream->lpVtbl->READ(stream, chunk, sizeof chunk, &got);
    if (res == TAV_RESULT_END_OF_STREAM || (res == TAV_RESULT_OK && got == 0)) return TAV_RESULT_OK;
    if (res != TAV_RESULT_OK) return res;
    r->bytes += got;
  }
}

/* The initialisers are positional, so their order must match the slots declared in
   IZELRECEPTORSOUNDSTREAMVtbl. */
static const IZELRECEPTORSOUNDSTREAMVtbl kReceptorTable = {
    rcQueryInterface, rcAddRef,        rcRelease,   rcSetRefCon,
    rcSetStatus,      rcInquireFormat, rcSetFormat, rcReceiveSoundStream,
};

/* Returns 1 so that a caller can report the step and set its exit status in one statement. */
static int failed(const char* step, ZELRESULT r) {
  fprintf(stderr, "abi_host: %s failed: 0x%08x\n", step, (unsigned)r);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fprintf(stderr, "usage: abi_host IN.wav OUT.aiff [MODULE]\n");
    return 2;
  }
  /* The command-line argument wins over the environment. Where a built-in path is compiled in, it
     replaces a missing or an empty value. */
  const char* modulePath = argc == 4 ? argv[3] : getenv("TAVSOUND_MODULE");
#ifdef TAVSOUND_MODULE_PATH
  if (modulePath == NULL || *modulePath == '\0') modulePath = TAVSOUND_MODULE_PATH;
#endif
  if (modulePath == NULL) {
    fprintf(stderr, "abi_host: which module? (give MODULE or set TAVSOUND_MODULE)\n");
    return 2;
  }
  char error[512];
  IZELHOST* host = cHostNew(modulePath, error, sizeof error);
  if (host == NULL) {
    fprintf(stderr, "abi_host: %s\n", error);
    return 1;
  }
  /* The pointers start as NULL and each later step runs only while r is still OK, so the cleanup
     at the end can tell what was obtained from wherever the chain stopped. */
  ZELRESULT r;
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
    /* A second reader on the same source does the decoding; the first one is left for the writer
       to pull from. */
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
      /* Widening both factors before multiplying avoids 32-bit overflow for long files. For
         example, 1000 frames of 4 bytes must have delivered exactly 4000 bytes. */
      if (receptor.bytes != (uint64_t)f->iNumFrames * (uint64_t)f->iBytesPerFrame)
        status =
            failed("decoding the WAVE (not the frames the header declares)", TAV_RESULT_FAILED);
    }
    /* The count must be back to main's single reference while the decoder is still alive, because
       the receptor goes out of scope at the end of this block and a pointer kept beyond it would
       dangle. */
    if (receptor.refs != 1) status = failed("releasing the receptor", TAV_RESULT_OBJECTS_ALIVE);
  }

  if (status == 0) {
    r = host->lpVtbl->NEWINSTANCE(host, &CLSID_AIFF, &IID_IZELWRITER, (void**)&writer);
    if (r == TAV_RESULT_OK) r = writer->lpVtbl->SETWRITERDATASOURCE(writer, reader);
    /* The output stream is created only once the writer has accepted its source. cFileStreamNew
       returns a pointer rather than a result, so NULL is turned into a code for the checks below. */
    if (r == TAV_RESULT_OK && (out = cFileStreamNew(host, argv[2])) == NULL)
      r = TAV_RESULT_OUT_OF_MEMORY;
    if (r == TAV_RESULT_OK) r = writer->lpVtbl->WRITETOZELSTREAM(writer, out);
    if (r != TAV_RESULT_OK) status = failed("writing the AIFF", r);
  }

  if (out) out->lpVtbl->RELEASE(out);
  if (writer) writer->lpVtbl->RELEASE(writer);
  if (reader) reader->lpVtbl->RELEASE(reader);
  if (decoder) decoder->lpVtbl->RELEASE(decoder);
  if (source) source->lpVtbl->RELEASE(source);
  if (data) data->lpVtbl->RELEASE(data);
  /* Counted after all the releases above, so anything still alive is a leaked reference, and
     before cHostFree, since the count is asked of the host. */
  const long live = cHostLiveObjects(host);
  if (live != 0) status = failed("releasing everything", TAV_RESULT_OBJECTS_ALIVE);
  cHostFree(host);
  if (status != 0) remove(argv[2]);
  return status;
}
