// Keys of the dictionary IZELCONTAINERHOLDS::GETHOLDS fills: what the files a
// container class writes hold beside their samples, and the encodings they
// store. A list is a sub-dictionary whose keys number its items "1", "2", ...
#pragma once

#include <cstdint>

// String: the files' name for people ("WAVE", "AIFF", "snd").
inline constexpr const char* kHoldsName = "Holds_Name";
// Bools: whether the files keep markers, the sustain loop, the release loop
// and the instrument data (tavsound/anchors.h).
inline constexpr const char* kHoldsMarkers = "Holds_Markers";
inline constexpr const char* kHoldsSustainLoop = "Holds_SustainLoop";
inline constexpr const char* kHoldsReleaseLoop = "Holds_ReleaseLoop";
inline constexpr const char* kHoldsInstrument = "Holds_Instrument";
// Bools: whether the files keep the other LIST "INFO" entries (kInfoTagPrefix),
// the "COMT" comments (kCommentPrefix) and the broadcast "bext" chunk
// (kBextChunk). A class that answers without them keeps none.
inline constexpr const char* kHoldsInfoTags = "Holds_InfoTags";
inline constexpr const char* kHoldsComments = "Holds_Comments";
inline constexpr const char* kHoldsBext = "Holds_Bext";
// List of strings: the text keys of the sound's description it has a place
// for (kInfoTitle, ...); empty: none.
inline constexpr const char* kHoldsText = "Holds_Text";
// List of longs: the widths of integer PCM it stores, in bits.
inline constexpr const char* kHoldsPcmBits = "Holds_PcmBits";
// Long: how 8-bit PCM is stored, one of the values below.
inline constexpr const char* kHoldsEightBit = "Holds_EightBit";
inline constexpr int32_t kHoldsEightBitUnsigned = 1;
inline constexpr int32_t kHoldsEightBitOffset = 2;  // offset binary
inline constexpr int32_t kHoldsEightBitSigned = 3;
// List of dictionaries: the encodings beside integer PCM it stores as they
// are, each the class that decodes it (id) and its bits per sample as the
// writer options ask for them (long).
inline constexpr const char* kHoldsEncodings = "Holds_Encodings";
inline constexpr const char* kHoldsDecoder = "Holds_Decoder";
inline constexpr const char* kHoldsBits = "Holds_Bits";
