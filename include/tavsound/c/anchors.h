/* Keys of the dictionaries that travel through IZELRECEPTORANCHOR, for C: the
   same strings as tavsound/anchors.h (which says what each holds). */
#ifndef TAVSOUND_C_ANCHORS_H
#define TAVSOUND_C_ANCHORS_H

/* A marker */
static const char* const kAnchorFrameStart = "Anchor_FrameStart";
/* Static gives each C source file that includes this header its own pointer, so compare keys by
   their characters (strcmp), not by address. */
static const char* const kAnchorLabel = "Anchor_Label";
static const char* const kAnchorId = "Anchor_ID";
static const char* const kAnchorTimeStart = "Anchor_TimeStart";
static const char* const kAnchorNote = "Anchor_Note";
static const char* const kAnchorText = "Anchor_Text";
static const char* const kAnchorFrameLength = "Anchor_FrameLength";
static const char* const kAnchorSustainLoop = "Anchor_SustainLoop";
/* The values are separate bits, so one marker that is both the begin and the end of the loop
   carries 1 | 2 = 3. Test them with & rather than ==. */
enum { kSustainLoopBegin = 1, kSustainLoopEnd = 2 };

/* The sound's description */
static const char* const kSoundInfo = "Anchor_SoundInfo";
static const char* const kInfoTitle = "Info_Title";
static const char* const kInfoArtist = "Info_Artist";
static const char* const kInfoCopyright = "Info_Copyright";
static const char* const kInfoComment = "Info_Comment";
static const char* const kInfoSoftware = "Info_Software";
static const char* const kInfoDate = "Info_Date";
/* A C host that joins the prefix and an id needs a buffer of 9 bytes: 4 for the prefix, 4 for the
   id and 1 for the ending zero. */
static const char* const kInfoTagPrefix = "Tag_";
/* Numbers start at 1 without gaps and each comment has its "_Text" key, so a host can count up
   until "Comment_<n>_Text" is not found. */
static const char* const kCommentPrefix = "Comment_";
static const char* const kBextDescription = "Bext_Description";
static const char* const kBextOriginator = "Bext_Originator";
static const char* const kBextOriginatorReference = "Bext_OriginatorReference";
static const char* const kBextDate = "Bext_OriginationDate";
static const char* const kBextTime = "Bext_OriginationTime";
/* To join the halves, cast both longs to uint32_t first, then widen the high one to 64 bits and
   shift it by 32. High 1 and low 0x80000000 give 0x180000000; a low half left signed would be
   sign-extended and spoil the upper bits. */
static const char* const kBextTimeReferenceLow = "Bext_TimeReferenceLow";
static const char* const kBextTimeReferenceHigh = "Bext_TimeReferenceHigh";
static const char* const kBextChunk = "Bext_Chunk";
static const char* const kInstBaseNote = "Instrument_BaseNote";
static const char* const kInstDetune = "Instrument_Detune";
static const char* const kInstLowNote = "Instrument_LowNote";
static const char* const kInstHighNote = "Instrument_HighNote";
static const char* const kInstLowVelocity = "Instrument_LowVelocity";
static const char* const kInstHighVelocity = "Instrument_HighVelocity";
static const char* const kInstGain = "Instrument_Gain";
static const char* const kInstReleaseMode = "Instrument_ReleaseMode";
static const char* const kInstReleaseBegin = "Instrument_ReleaseBegin";
static const char* const kInstReleaseEnd = "Instrument_ReleaseEnd";
static const char* const kLoopMode = "Loop_Mode";
static const char* const kLoopBeginId = "Loop_BeginID";
static const char* const kLoopBeginLabel = "Loop_BeginLabel";
static const char* const kLoopEndId = "Loop_EndID";
static const char* const kLoopEndLabel = "Loop_EndLabel";
static const char* const kLoopMissingMarker = "Loop_MissingMarker";
static const char* const kChannelMask = "Sound_ChannelMask";
static const char* const kFormatSoundName = "kZelCfFormat_SoundName";

#endif
