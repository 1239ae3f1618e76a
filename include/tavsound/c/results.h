/* Result codes for C hosts: the values of tavsound/result_list.h, kept as
   constant expressions (tests/c_abi_test.cpp holds each to the list). */
#ifndef TAVSOUND_C_RESULTS_H
#define TAVSOUND_C_RESULTS_H

#include <stdint.h>

/* Every operation returns a 32-bit result code; 0 is success. */
typedef uint32_t ZELRESULT;

#define TAV_RESULT_OK 0u
#define TAV_RESULT_FAILED 0x80040001u
#define TAV_RESULT_OUT_OF_MEMORY 0x80040002u
#define TAV_RESULT_OBJECTS_ALIVE 0x80040003u
#define TAV_RESULT_NO_INTERFACE 0x80040004u
#define TAV_RESULT_NO_CLASS 0x80040005u
#define TAV_RESULT_NOT_INITIALIZED 0x8004000Au
#define TAV_RESULT_INFLATE_MORE 0x80040014u
#define TAV_RESULT_NOT_OPEN 0x80040050u
#define TAV_RESULT_ALREADY_OPEN 0x80040051u
#define TAV_RESULT_NO_READ_PENDING 0x80040053u
#define TAV_RESULT_END_OF_STREAM 0x80040054u
#define TAV_RESULT_READ_FULL 0x80040058u
#define TAV_RESULT_END_OF_COMPRESSED_DATA 0x8004044Cu
#define TAV_RESULT_CANNOT_INFLATE 0x8004044Du
#define TAV_RESULT_UNSUPPORTED_ENCODING 0x800412C2u
#define TAV_RESULT_SOURCE_REFUSED 0x800412C3u
#define TAV_RESULT_NO_ANCHOR_COLLECTION 0x800412CCu
/* An snd resource that plays notes or a synthesizer, with no sampled sound. */
#define TAV_RESULT_NO_SAMPLED_SOUND 0x800412CDu
/* A sound larger than the container or the 32-bit stream can hold (4 GiB - 1). */
#define TAV_RESULT_TOO_LARGE 0x800412CEu
/* CANREAD's answer: the code of TAV_RESULT_SOURCE_REFUSED without the failure bit. */
#define TAV_RESULT_CANNOT_READ_MEDIUM 0x000412C3u

#endif
