// Keys of the dictionaries that travel through IZELRECEPTORANCHOR: one per
// marker, and at most one more that describes the sound as a whole (its text,
// instrument data, loop marker names and channel layout). Text values are
// UTF-8.
#pragma once

#include <cstdint>

// ---- A marker ----
inline constexpr const char* kAnchorFrameStart = "Anchor_FrameStart";    // long: frame
inline constexpr const char* kAnchorLabel = "Anchor_Label";              // string
inline constexpr const char* kAnchorId = "Anchor_ID";                    // long: the file's id
inline constexpr const char* kAnchorTimeStart = "Anchor_TimeStart";      // double: seconds
inline constexpr const char* kAnchorNote = "Anchor_Note";                // string: a note on it
inline constexpr const char* kAnchorText = "Anchor_Text";                // string: region text
inline constexpr const char* kAnchorFrameLength = "Anchor_FrameLength";  // long: region frames
// long: the marker bounds the sustain loop of the sound format (bits of
// kSustainLoopBegin, kSustainLoopEnd). Writers make the loop's markers from
// the format and the description, so they keep no such anchor.
inline constexpr const char* kAnchorSustainLoop = "Anchor_SustainLoop";
inline constexpr int32_t kSustainLoopBegin = 1;
inline constexpr int32_t kSustainLoopEnd = 2;

// ---- The sound's description ----
// Present (long 1) in the one anchor that is not a marker but the sound's
// description; receptors that know no such anchor may ignore it.
inline constexpr const char* kSoundInfo = "Anchor_SoundInfo";

// Text, each a string.
inline constexpr const char* kInfoTitle = "Info_Title";
inline constexpr const char* kInfoArtist = "Info_Artist";
inline constexpr const char* kInfoCopyright = "Info_Copyright";
inline constexpr const char* kInfoComment = "Info_Comment";
inline constexpr const char* kInfoSoftware = "Info_Software";
inline constexpr const char* kInfoDate = "Info_Date";
// Any other LIST "INFO" entry (a string): the prefix, then its four-character
// id ("Tag_IGNR"). The named fields above never travel under this prefix.
inline constexpr const char* kInfoTagPrefix = "Tag_";
// AIFF "COMT" comments, numbered from 1 in the file's order: the prefix, the
// number, then "_Text" (string), "_Time" (long: the stored seconds since
// 1904, unsigned) and "_Marker" (long: the id of the marker it is about, 0
// for none): "Comment_1_Text". Each comment has all three.
inline constexpr const char* kCommentPrefix = "Comment_";

// A broadcast WAVE "bext" chunk: its text fields (strings), the time
// reference (the first frame's sample count since midnight, as two longs: the
// low and high 32 bits, unsigned), and the chunk's bytes as hexadecimal text,
// written back as they are but for the time reference. A host that changes
// the rate moves the time reference with it.
inline constexpr const char* kBextDescription = "Bext_Description";
inline constexpr const char* kBextOriginator = "Bext_Originator";
inline constexpr const char* kBextOriginatorReference = "Bext_OriginatorReference";
inline constexpr const char* kBextDate = "Bext_OriginationDate";
inline constexpr const char* kBextTime = "Bext_OriginationTime";
inline constexpr const char* kBextTimeReferenceLow = "Bext_TimeReferenceLow";
inline constexpr const char* kBextTimeReferenceHigh = "Bext_TimeReferenceHigh";
inline constexpr const char* kBextChunk = "Bext_Chunk";

// Instrument data, each a long: MIDI notes 0-127, detune in cents (-50..50),
// velocities 1-127, gain in dB.
inline constexpr const char* kInstBaseNote = "Instrument_BaseNote";
inline constexpr const char* kInstDetune = "Instrument_Detune";
inline constexpr const char* kInstLowNote = "Instrument_LowNote";
inline constexpr const char* kInstHighNote = "Instrument_HighNote";
inline constexpr const char* kInstLowVelocity = "Instrument_LowVelocity";
inline constexpr const char* kInstHighVelocity = "Instrument_HighVelocity";
inline constexpr const char* kInstGain = "Instrument_Gain";
// The release loop: play mode (0 none, 1 forward, 2 forward-backward) and the
// ids of the markers it runs between (markers sent as anchors).
inline constexpr const char* kInstReleaseMode = "Instrument_ReleaseMode";
inline constexpr const char* kInstReleaseBegin = "Instrument_ReleaseBegin";
inline constexpr const char* kInstReleaseEnd = "Instrument_ReleaseEnd";
// The sustain loop's play mode (the loop itself is in the sound format).
inline constexpr const char* kLoopMode = "Loop_Mode";

// The markers the sustain loop runs between (the loop's frames are in the
// sound format): their ids (long) and names (string).
inline constexpr const char* kLoopBeginId = "Loop_BeginID";
inline constexpr const char* kLoopBeginLabel = "Loop_BeginLabel";
inline constexpr const char* kLoopEndId = "Loop_EndID";
inline constexpr const char* kLoopEndLabel = "Loop_EndLabel";

// The id of a marker the file's sustain loop names and its markers lack
// (long): the loop is dropped, its other marker stays a marker.
inline constexpr const char* kLoopMissingMarker = "Loop_MissingMarker";

// Speaker positions of the channels (long: the WAVE channel mask bits).
inline constexpr const char* kChannelMask = "Sound_ChannelMask";

// The data format in which a host's data object gives the name it knows the
// sound by (an snd resource's name, UTF-8 or Mac Roman): the sound's title.
// A data object without a name answers GETDATASTREAM with kResultNoInterface.
inline constexpr const char* kFormatSoundName = "kZelCfFormat_SoundName";
