/* The host services of a small host written in C: what the module asks of
   its host to import and export PCM sounds (allocator, block memory,
   dictionaries, data objects over files, file streams, format names, and the
   instances of the module's classes), declared through tavsound/c/ alone.
   No registry: classes are created by identifier. */
#ifndef C_HOST_SERVICES_H
#define C_HOST_SERVICES_H

#include "tavsound/c/tavsound.h"

/* Loads the module at path (dlopen) and makes the host over it; NULL with a
   message in error when it cannot. */
IZELHOST* cHostNew(const char* modulePath, char* error, size_t errorSize);
/* Unloads the module; every object the host made must be released first. */
void cHostFree(IZELHOST* host);
/* Live objects the host made (instances, dictionaries, streams, data
   objects, blocks): 0 once everything is released. */
long cHostLiveObjects(IZELHOST* host);

/* A stream over a file: OPEN(TAV_STREAM_OPEN_READ, 2) reads it,
   OPEN(TAV_STREAM_OPEN_WRITE, 0) writes it anew. */
IZELSTREAM* cFileStreamNew(IZELHOST* host, const char* path);

#endif
