// The outputs of a batch (`convert --out-dir`, `plot --out-dir`, the C API's
// plan): one a sound of the walked inputs, each named in the output folder as
// names.h names it, planned before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "failure.h"
#include "input.h"
#include "open_file.h"
#include "walk.h"

namespace tavcore {

struct PlanOptions {
  std::string outDir;
  std::string extension;                  // of every output (".wav")
  const std::string* selector = nullptr;  // --resource: only that snd resource of each input
  bool nameById = false;                  // a resource's output named by its id alone
  // Disk images give the sounds of their files, each in the folders that
  // mirror its path on the volume, the volume's name the top one (under the
  // walked folder of the image); without, a disk image is refused as a
  // sound file would be. volumePath, when given, keeps one file's sounds.
  bool images = false;
  const std::string* volumePath = nullptr;
};

// One output: the sound it is made of and where it goes, or why it is not made.
struct PlannedOutput {
  std::string file;  // as walked
  std::string in;    // as messages name it: the file, or its sound's label
  InputSound source;
  FileIdentity identity{};  // of the input
  std::string folder;       // relative to outDir, each name made safe; "" at the top
  std::string out;          // outDir/folder/name; "" when the input has no name to give
  bool runs = false;
  StepFailure refused;  // when it does not run
  // The snd resources whose references point at this one's body, written
  // once by this output.
  std::vector<int16_t> sameBody;
};

struct Plan {
  std::vector<PlannedOutput> outputs;
  size_t skipped = 0;  // files of a folder that are no sounds
};

// The outputs of the walked files in walk order: a sound file is one, a
// resource file one per snd resource (NAME_ID RESOURCE-NAME), references
// that share a body once. A file of a folder that is no sound is skipped and
// counted; one that fails is named all the same (so that the others' names
// do not change once it is mended) and refused. Names clash and are told
// apart as nameOutputs tells them.
Plan planOutputs(const Walk& walk, const PlanOptions& options);

// The stem of an input's outputs (its file name without the extension) and
// that extension without the dot; false with why for names that are no plain
// file names (standard input, "..").
bool inputStem(const std::string& in, std::string* stem, std::string* extension, std::string* why);

}  // namespace tavcore
