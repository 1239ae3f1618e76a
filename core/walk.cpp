/*
 * Expands the inputs of a command into a flat list of files and counts what it passes over.
 * walkInputs hands each named folder to Walker::folder, which sorts the entries, examines them and
 * goes down into subfolders when asked. One Walker serves all the inputs, so its set of visited
 * device and inode pairs spans them. An unreadable folder or entry does not stop the walk; it
 * becomes a list item for the caller to report.
 */
#include "walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace tavcore {

namespace {

using Identity = std::pair<dev_t, ino_t>;

class Walker {
 public:
  // An empty skip, or one that does not exist or is no folder, leaves skip_ empty, so nothing is
  // passed over.
  Walker(bool recursive, const std::string& skip) : recursive_(recursive) {
    struct stat s {};
    if (!skip.empty() && ::stat(skip.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
      skip_ = {{s.st_dev, s.st_ino}};
  }

  Walk walk;

  // named: given as an input, so walked even when it is the folder to skip.
  void folder(const std::string& path, const std::string& relative, const struct stat& info,
              bool named) {
    const Identity id{info.st_dev, info.st_ino};
    // The skip test comes first and short-circuits, so a skipped folder is not marked as seen and
    // is still walked when it is named later.
    if ((!named && skip_.count(id) != 0) || !seen_.insert(id).second) return;
    std::vector<std::string> entries;
    if (!readEntries(path, &entries)) {
      walk.files.push_back({path, relative, true, std::strerror(errno)});
      return;
    }
    const std::set<std::string> present(entries.begin(), entries.end());
    const std::string prefix = path.empty() || path.back() == '/' ? path : path + "/";
    for (const std::string& name : entries) {
      if (name == ".AppleDouble") continue;
      // "._song.aif" is dropped only when "song.aif" is in the same listing; alone, it is taken
      // like other files.
      if (name.compare(0, 2, "._") == 0 && present.count(name.substr(2)) != 0) continue;
      const std::string full = prefix + name;
      struct stat s {};
      if (::lstat(full.c_str(), &s) != 0) {
        walk.files.push_back({full, relative, true, {}});  // opening it says why
        continue;
      }
      if (S_ISLNK(s.st_mode)) {
        struct stat target {};
        if (::stat(full.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
          ++walk.linkedFolders;
          continue;
        }
        if (::stat(full.c_str(), &target) != 0) {
          walk.files.push_back({full, relative, true, {}});  // a dangling link fails to open
          continue;
        }
        // From here on the link counts as what it points to: a link to a file is listed, a link to
        // a FIFO is counted among the other entries.
        s = target;
      }
      if (S_ISDIR(s.st_mode)) {
        if (!recursive_) {
          ++walk.foldersNotWalked;
          continue;
        }
        folder(full, relative.empty() ? name : relative + "/" + name, s, false);
      } else if (S_ISREG(s.st_mode)) {
        walk.files.push_back({full, relative, true, {}});
      } else {
        ++walk.otherEntries;  // a FIFO would wait for a writer
      }
    }
  }

 private:
  // readdir returns null both at the end and on an error, so errno is cleared before each call to
  // tell the two apart. It is saved across closedir, which may change it, because folder() turns
  // it into the message.
  static bool readEntries(const std::string& path, std::vector<std::string>* out) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        out->push_back(e->d_name);
      errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    if (error != 0) return false;
    std::sort(out->begin(), out->end());  // byte order: std::string compares as unsigned char
    return true;
  }

  bool recursive_;
  std::set<Identity> skip_;
  std::set<Identity> seen_;
};

}  // namespace

Walk walkInputs(const std::vector<std::string>& names, bool recursive, const std::string& skip) {
  Walker walker(recursive, skip);
  for (const std::string& name : names) {
    struct stat s {};
    // A name that cannot be examined is kept as a file, so that opening it reports the reason.
    if (name != "-" && ::stat(name.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
      walker.folder(name, "", s, true);
    else
      walker.walk.files.push_back({name, "", false, {}});
  }
  return std::move(walker.walk);
}

std::vector<std::string> walkNotes(const Walk& walk) {
  std::vector<std::string> notes;
  auto count = [](size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  if (walk.foldersNotWalked)
    notes.push_back(count(walk.foldersNotWalked, "folder", "folders") +
                    " inside not walked; -R walks them");
  if (walk.linkedFolders)
    notes.push_back(count(walk.linkedFolders, "link to a folder", "links to folders") +
                    " not followed");
  if (walk.otherEntries)
    notes.push_back(count(walk.otherEntries, "entry that is no file", "entries that are no files") +
                    " skipped");
  return notes;
}

}  // namespace tavcore
