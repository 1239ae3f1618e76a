// Sounds as JSON: the object `info --json` prints for each, and the
// "resources" array of `list --json`.
#pragma once

#include <cstdio>
#include <vector>

#include "describe.h"

namespace tavcore {

// The JSON object of `info --json`.
void printJson(const FileInfo& info, FILE* out);
// Its parts, for `list`: a resource's "id" and "name" members, and the
// header's members or "error" (no braces).
void printJsonResource(const FileInfo& info, FILE* out);
void printJsonFields(const FileInfo& info, FILE* out);
// The "resources" array of `list --json`: each resource's id, name and header.
void printJsonResources(const std::vector<FileInfo>& sounds, FILE* out);

}  // namespace tavcore
