/* The one list of result codes: X(Name, C_NAME, value, reason). tavsound/types.h
   declares kResult<Name> from it, tests/c_abi_test.cpp holds each TAV_RESULT_<C_NAME>
   of tavsound/c/results.h to it, the host names and explains codes from it. */
#ifndef TAVSOUND_RESULT_LIST_H
#define TAVSOUND_RESULT_LIST_H

/* clang-format off */
#define TAV_RESULT_LIST(X) \
  X(Ok, OK, 0x00000000u, "success") \
  X(Failed, FAILED, 0x80040001u, "the operation failed") \
  X(OutOfMemory, OUT_OF_MEMORY, 0x80040002u, "out of memory") \
  X(ObjectsAlive, OBJECTS_ALIVE, 0x80040003u, "objects of the module are still alive") \
  X(NoInterface, NO_INTERFACE, 0x80040004u, "the class does not offer that interface") \
  X(NoClass, NO_CLASS, 0x80040005u, "the module has no such class") \
  X(NotInitialized, NOT_INITIALIZED, 0x8004000Au, "the stream has nothing to work on") \
  X(InflateMore, INFLATE_MORE, 0x80040014u, "the decompressor wants to be called again") \
  X(NotOpen, NOT_OPEN, 0x80040050u, "the stream is not open") \
  X(AlreadyOpen, ALREADY_OPEN, 0x80040051u, "the stream is already open") \
  X(NoReadPending, NO_READ_PENDING, 0x80040053u, "no read is pending") \
  X(EndOfStream, END_OF_STREAM, 0x80040054u, "the data ends before the header says") \
  X(ReadFull, READ_FULL, 0x80040058u, "the pending read is full") \
  X(EndOfCompressedData, END_OF_COMPRESSED_DATA, 0x8004044Cu, "the compressed data has ended") \
  X(CannotInflate, CANNOT_INFLATE, 0x8004044Du, "no decompressor takes this encoding") \
  X(UnsupportedEncoding, UNSUPPORTED_ENCODING, 0x800412C2u, "the sample encoding is not supported") \
  X(SourceRefused, SOURCE_REFUSED, 0x800412C3u, "the source cannot deliver sound buffers " \
    "to the writer") \
  X(NoAnchorCollection, NO_ANCHOR_COLLECTION, 0x800412CCu, "no marker collection is open") \
  /* An snd resource that plays notes or a synthesizer, with no sampled sound. */ \
  X(NoSampledSound, NO_SAMPLED_SOUND, 0x800412CDu, "the resource holds no sampled sound, " \
    "only note or synthesizer commands") \
  /* A sound larger than the container or the 32-bit stream can hold (4 GiB - 1). */ \
  X(TooLarge, TOO_LARGE, 0x800412CEu, "more than the format or a 32-bit stream holds: 4 GiB of data, " \
    "32767 AIFF markers, 65535 WAVE cue points, 65535 frames in a WAVE IMA ADPCM block") \
  /* CANREAD's answer: the code of kResultSourceRefused without the failure bit. */ \
  X(CannotReadMedium, CANNOT_READ_MEDIUM, 0x000412C3u, "the reader cannot read this medium")
/* clang-format on */

#endif
