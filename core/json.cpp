// The JSON of `info --json` and `list --json`, and of the C API's JSON calls.
#include "json.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "text.h"

namespace tavcore {

namespace {

// The rate as a JSON number: whole, or the shortest decimal that reads back
// as the same double.
std::string jsonRate(const FileInfo& i) {
  // When the two rates are equal the number goes out without an exponent or trimmed digits; the
  // loop below is just for rates with a fraction.
  if (i.exactRate == i.rate) return std::to_string(i.rate);
  char text[32];
  // A finite double survives 17 significant digits, so the loop ends with an exact match at the
  // latest there. %g drops trailing zeros, so 11025.5 comes out as "11025.5" on the first try,
  // while 22254.545454545456 needs more than 9 digits. The longest such text is 24 characters,
  // which fits the buffer.
  for (int digits = 9; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, i.exactRate);
    if (std::strtod(text, nullptr) == i.exactRate) break;
  }
  return text;
}

// Writes just the value, since the caller has already written the key and colon. "outside" is
// added when true and left out otherwise, so a consumer must take its absence as false.
void printJsonLoop(bool present, const Loop& l, bool outside, FILE* out) {
  if (!present) {
    std::fputs("null", out);
    return;
  }
  std::fprintf(out, "{\"start_frame\": %u, \"end_frame\": %u, ", l.startFrame, l.endFrame);
  // Both marker keys are written in either case, with null for a loop that has no markers, so the
  // object keeps its shape.
  if (l.hasMarkers)
    std::fprintf(out, "\"start_marker\": %d, \"end_marker\": %d", l.startMarker, l.endMarker);
  else
    std::fputs("\"start_marker\": null, \"end_marker\": null", out);
  std::fprintf(out, ", \"mode\": \"%s\"%s}", loopModeName(l.mode),
               outside ? ", \"outside\": true" : "");
}

}  // namespace

// Nests the id and name under "resource", unlike printJsonResources, which puts them straight into
// each array element. No newline follows the closing brace.
void printJson(const FileInfo& i, FILE* out) {
  std::fprintf(out, "{\"file\": %s, ", jsonString(i.path).c_str());
  if (i.isResource) {
    std::fputs("\"resource\": {", out);
    printJsonResource(i, out);
    std::fputs("}, ", out);
  }
  printJsonFields(i, out);
  std::fputc('}', out);
}

// Begins and ends without a comma: printJson closes a brace after it, and printJsonResources goes
// on with ", \"shares_body_with\"". A new member here must keep to that.
void printJsonResource(const FileInfo& i, FILE* out) {
  std::fprintf(out, "\"id\": %d, \"name\": %s", i.resourceId,
               i.hasName ? jsonUtf8(i.resourceName).c_str() : "null");
}

// Separators stand at the front of each later piece, so the members must stay in this sequence and
// the last one leaves no comma behind. The caller supplies the braces.
void printJsonFields(const FileInfo& i, FILE* out) {
  // A failed header gives a lone "error" member, and none of the fields below are read. The code
  // is null when the failure carries none.
  if (!i.ok) {
    std::fprintf(out, "\"error\": {\"step\": \"reading the header\", \"code\": %s, \"reason\": %s}",
                 i.failure.coded ? jsonString(i.failure.name()).c_str() : "null",
                 jsonUtf8(i.failure.reason).c_str());
    return;
  }
  // The text stops after "loop": and printJsonLoop must supply the value next. "encoding_code" is
  // filled in just for sounds that are not decoded, and is null for the others.
  std::fprintf(
      out,
      "\"container\": %s, \"encoding\": %s, \"decoded\": %s, \"encoding_code\": %s, "
      "\"sample_rate\": %s, \"channels\": %d, "
      "\"bits_per_sample\": %d, \"frames\": %u, \"duration_seconds\": %.6f, "
      "\"data_offset\": %u, \"data_size\": %u, \"block_align\": %d, \"loop\": ",
      jsonString(i.container).c_str(), jsonUtf8(i.encoding).c_str(), i.decoded ? "true" : "false",
      i.decoded ? "null" : jsonString(i.encodingCode).c_str(), jsonRate(i).c_str(), i.channels,
      sampleBits(i), i.frames, i.duration, i.dataOffset, i.dataSize, i.blockAlign);
  printJsonLoop(i.hasLoop, i.loop, i.loopOutside, out);
  std::fputs(", \"release_loop\": ", out);
  printJsonLoop(i.hasReleaseLoop, i.releaseLoop, i.releaseLoopOutside, out);
  std::fputs(", \"markers\": [", out);
  for (size_t m = 0; m < i.markers.size(); ++m) {
    std::fprintf(out, "%s{\"id\": %d, \"frame\": %u, \"label\": %s%s}", m ? ", " : "",
                 i.markers[m].id, i.markers[m].frame, jsonString(i.markers[m].label).c_str(),
                 i.markers[m].outside ? ", \"outside\": true" : "");
  }
  std::fputs("], \"metadata\": {", out);
  // Walking the fixed table rather than the metadata gives every known key a place, in table
  // order, with null where the sound has none. A name outside the table is not printed. The inner
  // search does not stop at a match, so the last of several equal names wins; value points into
  // i.metadata, which stays unchanged meanwhile.
  for (size_t n = 0; n < std::size(kMetadataFields); ++n) {
    const char* value = nullptr;
    for (const auto& [name, text] : i.metadata)
      if (name == kMetadataFields[n].json) value = text.c_str();
    std::fprintf(out, "%s\"%s\": %s", n ? ", " : "", kMetadataFields[n].json,
                 value ? jsonUtf8(value).c_str() : "null");
  }
  // "tags" and "comments" are members of "metadata", whose brace stays open until after the
  // comments array. Tags keep their order, and a repeated name is written as a repeated member.
  std::fputs(", \"tags\": {", out);
  for (size_t n = 0; n < i.tags.size(); ++n)
    std::fprintf(out, "%s%s: %s", n ? ", " : "", jsonUtf8(i.tags[n].first).c_str(),
                 jsonUtf8(i.tags[n].second).c_str());
  std::fputs("}, \"comments\": [", out);
  for (size_t n = 0; n < i.comments.size(); ++n) {
    const FileInfo::Comment& c = i.comments[n];
    std::fprintf(out, "%s{\"time\": %s, \"marker\": ", n ? ", " : "",
                 jsonString(macTimeText(c.time)).c_str());
    // Marker 0 stands for a comment tied to no marker and becomes null.
    if (c.marker != 0)
      std::fprintf(out, "%d", c.marker);
    else
      std::fputs("null", out);
    std::fprintf(out, ", \"text\": %s}", jsonUtf8(c.text).c_str());
  }
  std::fputs("]}, \"channel_mask\": ", out);
  if (i.hasChannelMask)
    std::fprintf(out, "%u, \"speakers\": %s", i.channelMask,
                 jsonString(speakerNames(i.channelMask)).c_str());
  else
    std::fputs("null, \"speakers\": null", out);
  std::fputs(", \"bext\": ", out);
  if (i.hasBext) {
    const FileInfo::Bext& b = i.bext;
    // The cast makes the argument match %llu whichever 64-bit type the field has.
    std::fprintf(out,
                 "{\"description\": %s, \"originator\": %s, \"originator_reference\": %s, "
                 "\"origination_date\": %s, \"origination_time\": %s, \"time_reference\": %llu}",
                 jsonUtf8(b.description).c_str(), jsonUtf8(b.originator).c_str(),
                 jsonUtf8(b.originatorReference).c_str(), jsonUtf8(b.date).c_str(),
                 jsonUtf8(b.time).c_str(), static_cast<unsigned long long>(b.timeReference));
  } else {
    std::fputs("null", out);
  }
  std::fputs(", \"instrument\": ", out);
  if (i.hasInstrument) {
    const FileInfo::Instrument& n = i.instrument;
    std::fprintf(out,
                 "{\"base_note\": %d, \"detune_cents\": %d, \"low_note\": %d, \"high_note\": %d, "
                 "\"low_velocity\": %d, \"high_velocity\": %d, \"gain_db\": %d}",
                 n.baseNote, n.detune, n.lowNote, n.highNote, n.lowVelocity, n.highVelocity,
                 n.gain);
  } else {
    std::fputs("null", out);
  }
}

// An empty list gives "[]". A resource whose header failed still gets its id, name and
// "shares_body_with", followed by "error" in place of the header's members.
void printJsonResources(const std::vector<FileInfo>& sounds, FILE* out) {
  std::fputc('[', out);
  for (size_t n = 0; n < sounds.size(); ++n) {
    std::fputs(n ? ", {" : "{", out);
    printJsonResource(sounds[n], out);
    std::fputs(", \"shares_body_with\": [", out);
    for (size_t s = 0; s < sounds[n].sharesBodyWith.size(); ++s)
      std::fprintf(out, "%s%d", s ? ", " : "", sounds[n].sharesBodyWith[s]);
    std::fputs("], ", out);
    printJsonFields(sounds[n], out);
    std::fputc('}', out);
  }
  std::fputc(']', out);
}

}  // namespace tavcore
