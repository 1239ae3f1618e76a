// The files of the inputs a command is given: a file is itself; a folder is
// its files, and with recursion the files of the folders inside it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavcore {

// One file to take, in walk order.
struct WalkedFile {
  std::string path;       // to open, and to name in messages
  std::string relative;   // the folders between the named folder and it ("a/b"); "" at the top
  bool inFolder = false;  // found in a folder, not named: a file that is no sound is skipped
  std::string error;      // not empty: the folder could not be read (path names it)
};

struct Walk {
  std::vector<WalkedFile> files;
  // Not taken: folders inside a folder walked without recursion, links to
  // folders (never followed), and entries that are no regular file (FIFOs,
  // sockets, devices).
  size_t foldersNotWalked = 0;
  size_t linkedFolders = 0;
  size_t otherEntries = 0;
};

// The files of names, in the order given; a folder's entries in byte order
// of their names, each folder's own files and folders in that one order. A
// name given is followed when it is a link; links met inside a folder are
// followed only to files. A folder reached twice (a bind mount inside
// itself) is walked once. AppleDouble companions ("._Name" beside Name, and
// ".AppleDouble" folders) are read through the file they belong to, not as
// files of their own. A folder whose identity is in skip (the output folder)
// is not walked unless it is named.
Walk walkInputs(const std::vector<std::string>& names, bool recursive,
                const std::string& skip = std::string());

// What a walk left out, one line each, for the end of a command's messages:
// "2 folders inside not walked; -R walks them", "1 link to a folder not
// followed", "1 entry that is no file skipped". None when nothing was.
std::vector<std::string> walkNotes(const Walk& walk);

}  // namespace tavcore
