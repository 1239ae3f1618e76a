// Output file names: a name made safe for every file system the tool writes
// to, and one rule that tells apart outputs that would share a name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavcore {

// The longest name safeName gives, in bytes.
inline constexpr size_t kSafeNameBytes = 200;

// text (UTF-8; bytes that are not UTF-8 become '_') as a file name that every
// file system takes: '/', '\', ':', '*', '?', '"', '<', '>', '|' and control
// characters become '_'; a leading '.' or '-' becomes '_'; leading spaces and
// trailing spaces and dots go; at most kSafeNameBytes bytes, cut between
// characters; a reserved Windows device name (CON, PRN, AUX, NUL, COM1-COM9,
// LPT1-LPT9, any case, with or without an extension) gets '_' after it
// ("con_.txt"). Never empty: "_" when nothing is left.
std::string safeName(const std::string& text);
// The same of Mac Roman bytes (a resource's or a Mac file's name).
std::string safeNameFromMacRoman(const uint8_t* bytes, size_t size);

// The key two names clash by on a case-insensitive file system: ASCII and
// Latin-1 letters folded to lower case.
std::string nameKey(const std::string& name);

// One output to name: its folder (relative, '/'-separated, "" for the top),
// its safe stem, the extension of the input it comes from ("aif", may be
// empty) and the extension of the output (".wav").
struct PlannedName {
  std::string folder;
  std::string stem;
  std::string inputExtension;
  std::string extension;
};

// The file names (stem + extension, without the folder) of the outputs,
// given in the order they are planned (sorted input order). Names clash when
// folder and name are one by nameKey. Clashing names whose inputs' extensions
// are not all one take the input's extension: "drum (aif).wav" and
// "drum (wav).wav". A name that still clashes with one before it takes a
// counter: "drum.wav", "drum 2.wav", "drum 3.wav". The first keeps its name.
std::vector<std::string> nameOutputs(const std::vector<PlannedName>& outputs);

}  // namespace tavcore
