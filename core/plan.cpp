/*
 * Turns a walk into outputs in two passes. The first opens each input and appends an entry for a
 * sound to write or for a refusal with its reason; the second names the queued entries together,
 * since clashes can only be told apart once the whole set is known. The lists planned and
 * plannedOutput grow in step and tie each queued name to its entry by index, so a name has to be
 * queued just before its entry is appended. An entry that never queued a name keeps an empty out.
 */
#include "plan.h"

#include <algorithm>
#include <filesystem>

#include "names.h"

namespace tavcore {

namespace fs = std::filesystem;

bool inputStem(const std::string& in, std::string* stem, std::string* extension, std::string* why) {
  if (in == "-") {
    *why = "standard input has no file name to name the output after";
    return false;
  }
  // A path that ends in a slash, such as "drums/", has an empty filename and is refused below.
  const std::string base = fs::path(in).filename().string();
  if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos) {
    *why = "has no file name to name the output after";
    return false;
  }
  *stem = fs::path(base).stem().string();
  *extension = fs::path(base).extension().string();
  // The name "..." splits into the stem ".." and the extension ".", so the whole name serves as
  // the stem instead.
  if (stem->empty() || *stem == "." || *stem == "..") *stem = base, extension->clear();
  if (!extension->empty()) extension->erase(0, 1);
  return true;
}

namespace {

// The output folder's path to a walked file's folder (or, with ':', to a
// file's folder on a volume), each name made safe.
std::string outputFolder(const std::string& relative, char separator = '/') {
  std::string folder;
  // The last name has no separator after it: find gives npos, min cuts that to the size, and from
  // then passes the end and stops the loop. A trailing separator adds no empty name.
  for (size_t from = 0; from < relative.size();) {
    const size_t at = std::min(relative.find(separator, from), relative.size());
    folder += (folder.empty() ? "" : "/") + safeName(relative.substr(from, at - from));
    from = at + 1;
  }
  return folder;
}

// A file on a volume ("Vol:Drums:Kick 01.aif"): the output folder of its
// folders under the walked folder ("Vol/Drums"), its stem and extension.
void volumeName(const std::string& walked, const std::string& volumePath, std::string* folder,
                std::string* stem, std::string* extension) {
  // Only ':' separates here, so a slash inside a volume's name stays in that name and goes through
  // safeName. The file's own name is returned raw; planOutputs makes it safe once any resource
  // suffix is added.
  const size_t colon = volumePath.rfind(':');
  const std::string name = colon == std::string::npos ? volumePath : volumePath.substr(colon + 1);
  const std::string inside =
      outputFolder(colon == std::string::npos ? "" : volumePath.substr(0, colon), ':');
  *folder = walked.empty() ? inside : inside.empty() ? walked : walked + "/" + inside;
  const size_t dot = name.rfind('.');
  // A dot at either end starts no extension: ".aif" and "Kick." are stems as they stand, while
  // "Kick 01.aif" splits into "Kick 01" and "aif".
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) {
    *stem = name;
    extension->clear();
  } else {
    *stem = name.substr(0, dot);
    *extension = name.substr(dot + 1);
  }
}

}  // namespace

Plan planOutputs(const Walk& walk, const PlanOptions& options) {
  Plan plan;
  std::vector<PlannedName> planned;
  std::vector<size_t> plannedOutput;  // the output each planned name is for
  const std::string* selector = options.selector;
  for (const WalkedFile& file : walk.files) {
    PlannedOutput base;
    base.file = file.path;
    base.in = file.path;
    auto refuse = [&](PlannedOutput output, Step step, Failure why) {
      output.refused = {output.in, step, std::move(why)};
      plan.outputs.push_back(std::move(output));
    };
    if (!file.error.empty()) {
      refuse(base, Step::ReadingHeader, Failure::plain("cannot read the folder: " + file.error));
      continue;
    }
    std::string stem, extension, why;
    if (!inputStem(file.path, &stem, &extension, &why)) {
      refuse(base, Step::NamingOutput, Failure::plain(why));
      continue;
    }
    const VolumeRequest volumes{options.volumePath};
    const Input input = openInput(file.path, selector, options.images ? &volumes : nullptr);
    // Only a file found inside a folder is passed over quietly; one named directly goes on and is
    // refused with its failure.
    if (!input.ok && file.inFolder && input.notSound) {
      ++plan.skipped;
      continue;
    }
    base.folder = outputFolder(file.relative);
    auto name = [&](const std::string& text) {
      planned.push_back({base.folder, safeName(text), extension, options.extension});
      plannedOutput.push_back(plan.outputs.size());
    };
    // A disk image: its files that are no sounds skipped, each unreadable
    // resource fork failed alone.
    if (input.volume) {
      plan.skipped += input.filesWithoutSound;
      for (const auto& [label, why] : input.unreadForks) {
        PlannedOutput output = base;
        output.in = label;
        refuse(std::move(output), Step::ReadingHeader, Failure::plain(why));
      }
    }
    if (!input.ok) {
      // Queued before refuse appends the entry, because the index stored is the present size of
      // plan.outputs.
      name(stem);
      refuse(base, Step::ReadingHeader, input.failure);
      continue;
    }
    for (const InputSound& source : input.sounds) {
      // References that share one body are written once, by the first.
      const bool all = selector == nullptr && source.resource;
      // With a selector this test is off, so the chosen resource is written even when another one
      // owns the body.
      if (all && source.fork->bodyOwner(*source.resource) != source.resource) continue;
      PlannedOutput output = base;
      output.source = source;
      output.identity = input.identity;
      output.runs = true;
      if (all)
        for (const tavplatform::Resource* r : source.fork->bodySharers(*source.resource))
          output.sameBody.push_back(r->id);
      // Copies, because stem and extension are needed unchanged for the next sound of this input.
      std::string text = stem;
      std::string inputExtension = extension;
      if (!source.volumePath.empty()) {
        output.in = source.label();
        volumeName(base.folder, source.volumePath, &output.folder, &text, &inputExtension);
      }
      if (source.resource) {
        output.in = source.label();
        // Stem "Kit", id 128 and name "Snare" give "Kit_128 Snare", or "Kit_128" with nameById.
        text += "_" + std::to_string(source.resource->id);
        if (!options.nameById && source.resource->hasName && !source.resource->name.empty())
          text += " " + source.resource->name;
      }
      planned.push_back({output.folder, safeName(text), inputExtension, options.extension});
      plannedOutput.push_back(plan.outputs.size());
      plan.outputs.push_back(std::move(output));
    }
  }
  const std::vector<std::string> names = nameOutputs(planned);
  for (size_t n = 0; n < planned.size(); ++n) {
    fs::path out = fs::path(options.outDir);
    if (!planned[n].folder.empty()) out /= planned[n].folder;
    plan.outputs[plannedOutput[n]].out = (out / names[n]).string();
  }
  return plan;
}

}  // namespace tavcore
