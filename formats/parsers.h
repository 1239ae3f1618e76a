// TAVFORMATS's header parsers and writers. A parser takes an opened stream
// over the whole file and fills the record; info, when not null, receives
// the sound's description (the caller owns it, also when the parse fails).
#pragma once

#include "frame/containers/header_out.h"
#include "frame/containers/records.h"
#include "tavsound/interfaces.h"

namespace tav {

ZELRESULT parseAu(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** info);
// keepCompressed: the samples that follow are a codec's as stored. The
// instance's description gives the annotation.
ZELRESULT writeAuHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                        AnchoredInstance& instance, HeaderRequest& request);

// anchors, when not null, receives the markers ("mark", named by "strg").
ZELRESULT parseCaf(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                   IZELDICT** info);
// The instance's anchor collection gives the markers and the text.
ZELRESULT writeCafHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                         AnchoredInstance& instance, HeaderRequest& request);

// RF64 or BW64, by the file's magic.
ZELRESULT parseRf64(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                    IZELDICT** info);

// FLAC: STREAMINFO, the comment block's text fields, markers and loop; the
// data is the whole file, for the FLACFRAMES decoder.
ZELRESULT parseFlac(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format, IZELDICT** anchors,
                    IZELDICT** info);
// "fLaC", STREAMINFO (the length, the block size of iSamplesPerBlock; the
// encoder writes the frame sizes and MD5 over it) and the comments, before
// the frames FLACFRAMES encodes: refused for any other data.
ZELRESULT writeFlacHeader(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool encoded,
                          AnchoredInstance& instance, HeaderRequest& request);
// HCOM's data fork, bare or after a Mac header of type FSSD; checked whole
// (every code, the sample count, the checksum) before it is accepted.
ZELRESULT parseHcom(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format);
// A Sound Designer II data fork behind its host-made header (tavsound/sd2.h).
ZELRESULT parseSd2(IZELSTREAM* stream, ZELSOUNDFORMAT* format);
// The header parseSd2 reads, which the host takes off the data fork and
// writes as the resource fork. Integer PCM of 1 to 4 bytes a sample only.
ZELRESULT writeSd2Header(IZELSTREAM* stream, const ZELSOUNDFORMAT& format, bool keepCompressed,
                         AnchoredInstance& instance, HeaderRequest& request);

// Raw GSM 6.10 (tavsound/rawgsm.h): every frame's magic checked; a cut last
// frame is left out.
ZELRESULT parseRawGsm(void* instance, IZELSTREAM* stream, ZELSOUNDFORMAT* format);
// No header: only checks that the data is GSM 6.10 kept as stored, one
// channel at 8000 Hz.
ZELRESULT writeRawGsmHeader(const ZELSOUNDFORMAT& format, bool keepCompressed,
                            AnchoredInstance& instance);
// Frames kept as stored, n bytes from offset at of the data: kResultFailed
// when a frame that starts among them lacks the magic.
ZELRESULT checkRawGsmFrames(const uint8_t* data, uint32_t n, uint64_t at);

}  // namespace tav
