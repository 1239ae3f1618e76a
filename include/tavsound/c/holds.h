/* Keys of the dictionary IZELCONTAINERHOLDS fills, for C: the same strings
   and values as tavsound/holds.h (which says what each holds). */
#ifndef TAVSOUND_C_HOLDS_H
#define TAVSOUND_C_HOLDS_H

static const char* const kHoldsName = "Holds_Name";
static const char* const kHoldsMarkers = "Holds_Markers";
static const char* const kHoldsSustainLoop = "Holds_SustainLoop";
static const char* const kHoldsReleaseLoop = "Holds_ReleaseLoop";
static const char* const kHoldsInstrument = "Holds_Instrument";
static const char* const kHoldsInfoTags = "Holds_InfoTags";
static const char* const kHoldsComments = "Holds_Comments";
static const char* const kHoldsBext = "Holds_Bext";
static const char* const kHoldsText = "Holds_Text";
static const char* const kHoldsPcmBits = "Holds_PcmBits";
static const char* const kHoldsEightBit = "Holds_EightBit";
enum { kHoldsEightBitUnsigned = 1, kHoldsEightBitOffset = 2, kHoldsEightBitSigned = 3 };
static const char* const kHoldsEncodings = "Holds_Encodings";
static const char* const kHoldsDecoder = "Holds_Decoder";
static const char* const kHoldsBits = "Holds_Bits";

#endif
