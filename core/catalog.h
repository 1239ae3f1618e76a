// A catalogue of a collection: every sound of the sources as a row of one
// HTML page, with its waveform picture and a player of its WAVE copy beside
// the page. The list of sounds is made apart from the page, so sounds found
// elsewhere (a folder walk, a volume) become rows the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "describe.h"
#include "failure.h"
#include "input.h"
#include "open_file.h"

namespace tavcore {

// One sound a catalogue lists: where it is (a path on disk or on a volume)
// and how to read it, or why the input there gave none.
struct CatalogSound {
  std::string where;
  bool ok = false;
  InputSound source;  // when ok
  FileIdentity identity;
  Failure failure;  // when not ok
};

// The sounds of the files named, in order: a sound file is one, a resource
// file each of its snd resources; an input that gives none is one entry
// with its failure.
std::vector<CatalogSound> catalogSounds(const std::vector<std::string>& files);

// A row of the page: the sound described, and the names of its copy and
// picture in the folder (empty when there is none).
struct CatalogRow {
  std::string where;
  FileInfo info;
  std::string wav, svg;
  int svgWidth = 0, svgHeight = 0;
  std::string error;  // not empty: what failed for this sound
};

// The n-th name of the folder (from 0) with the extension: "0001.wav".
// Numbers take four digits, more when count needs them, so names sort in
// listing order.
std::string catalogFileName(size_t n, size_t count, const char* extension);

// A file name as a relative URL: every byte but unreserved ones escaped.
std::string percentEncoded(std::string_view name);

// The page: a table of the rows that its own script sorts (a click on a
// header) and filters (a field under each header), with no other file or
// network needed. Pictures load lazily at the size given, scaled by the
// page to shown width.
std::string catalogPage(const std::vector<CatalogRow>& rows);

}  // namespace tavcore
