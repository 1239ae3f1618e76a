// `tavsound classes`: every module's class table, then every entry of the
// registry their classes fill.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "columns.h"
#include "commands.h"
#include "platform.h"

namespace tavtool {
namespace {

using tavplatform::idName;
using tavplatform::resultName;

void fail(const char* what, ZELRESULT code) {
  std::fprintf(stderr, "tavsound: %s failed: %s (%s)\n", what, resultName(code),
               tavplatform::resultReason(code));
}

// The table DLLGETCLASSINFO gives, up to its terminator; the block is freed.
ZELRESULT readClassTable(tavplatform::Host& host, tavplatform::Module& module,
                         std::vector<CLASSINFOENTRY>& out) {
  CLASSINFOENTRY* table = nullptr;
  const ZELRESULT r = module.getClassInfo(host.allocator(), &table);
  // A success without a table is turned into kResultFailed, so a caller that sees kResultOk has a
  // table that was read to its end. A table handed over along with an error is still freed.
  if (r != kResultOk || table == nullptr) {
    if (table != nullptr) host.allocator()->FREE(table);
    return r != kResultOk ? r : kResultFailed;
  }
  // The terminator has both ids null; an entry with just one null id is copied like the others.
  for (const CLASSINFOENTRY* e = table; !(isNullId(e->classId) && isNullId(e->interfaceId)); ++e) {
    out.push_back(*e);
  }
  host.allocator()->FREE(table);
  return kResultOk;
}

// Relies on the order of the table: an entry for IID_ICLASSFACTORY opens a class, and the entries
// after it are taken as that class's interfaces for as long as their class id agrees.
void printClassTable(tavplatform::Module& module, const std::vector<CLASSINFOENTRY>& table) {
  size_t classes = 0;
  // The comparison adds 0 or 1. A table of 10 entries with 3 class factories prints 3 classes and
  // 7 interfaces.
  for (const CLASSINFOENTRY& e : table) classes += e.interfaceId == IID_ICLASSFACTORY;
  std::printf("Classes (%zu classes, %zu interfaces)\n", classes, table.size() - classes);
  const ZELID* current = nullptr;
  for (const CLASSINFOENTRY& e : table) {
    if (e.interfaceId != IID_ICLASSFACTORY) {
      // Interfaces added to a class after the table was fixed follow every
      // class: they name theirs.
      const std::string name = current != nullptr && *current == e.classId
                                   ? idName(e.interfaceId)
                                   : idName(e.classId) + " / " + idName(e.interfaceId);
      std::printf("    %s version %d\n", padRight(name, 26).c_str(), e.interfaceVersion);
      continue;
    }
    // Points into table, which outlives the loop, so no copy of the id is needed.
    current = &e.classId;
    uint32_t size = 0;
    ZELCREATEPROC create = nullptr;
    ZELDESTROYPROC destroy = nullptr;
    const ZELRESULT r = module.getClassForm(&e.classId, &size, &create, &destroy);
    std::printf("  %s version %d  ", padRight(idName(e.classId), 16).c_str(), e.classVersion);
    if (r == kResultOk) {
      std::printf("instance %u bytes\n", size);
    } else {
      std::printf("no class form: %s\n", resultName(r));
    }
  }
}

const char* typeName(uint32_t type) {
  switch (type) {
    case kValueInterface:
      return "interface";
    case kValueLong:
      return "long";
    case kValueBool:
      return "bool";
    case kValueId:
      return "id";
    case kValueIdList:
      return "id list";
    case kValueString:
      return "string";
    case kValueDouble:
      return "double";
    default:
      return "unknown";
  }
}

// Gives the value as text whatever happens: a value that cannot be read becomes a note with the
// result's name, and a type without a case here becomes its size in bytes.
std::string valueText(IZELDICT* dict, uint32_t type, uint32_t size, const char* key) {
  if (type == kValueInterface) return "<interface>";
  // The extra zero byte ends a string stored without its terminator, and keeps the buffer from
  // being empty when size is 0.
  std::vector<uint8_t> bytes(size + 1, 0);
  const ZELRESULT r = dict->GETVALUE(type, bytes.data(), size, key);
  if (r != kResultOk) return std::string("<unreadable: ") + resultName(r) + ">";
  switch (type) {
    case kValueString:
      return "\"" + std::string(reinterpret_cast<const char*>(bytes.data())) + "\"";
    case kValueBool:
      return size >= 1 && bytes[0] != 0 ? "true" : "false";
    case kValueLong: {
      int32_t v = 0;
      // Copies no more than v holds and no more than the value has; bytes a short value lacks stay
      // zero.
      std::memcpy(&v, bytes.data(), size < sizeof v ? size : sizeof v);
      return std::to_string(v);
    }
    case kValueDouble: {
      double v = 0;
      std::memcpy(&v, bytes.data(), size < sizeof v ? size : sizeof v);
      return std::to_string(v);
    }
    case kValueId:
    case kValueIdList: {
      std::string text;
      // Takes whole ids only: a size of two and a half ids gives two, and the remainder is not
      // read.
      for (uint32_t at = 0; at + sizeof(ZELID) <= size; at += sizeof(ZELID)) {
        ZELID id;
        std::memcpy(&id, bytes.data() + at, sizeof id);
        if (!text.empty()) text += ", ";
        text += idName(id);
      }
      return type == kValueIdList ? "[" + text + "]" : text;
    }
    default:
      return "<" + std::to_string(size) + " bytes>";
  }
}

// State that ENUMENTRIES hands back to printEntry through its untyped context pointer; index
// numbers the entries from 1, since it is raised before printing.
struct EntryWalk {
  tavplatform::Host* host;
  uint32_t index = 0;
};

ZELRESULT printEntry(IZELDICT* entry, const ZELID* classId, const ZELID* iid, void* context) {
  auto* walk = static_cast<EntryWalk*>(context);
  ++walk->index;
  const tavplatform::Module* owner = walk->host->moduleOf(*classId);
  std::printf("  %2u. %s / %s  (%s)\n", walk->index, idName(*classId).c_str(), idName(*iid).c_str(),
              owner ? owner->name().c_str() : "no module");
  uint32_t count = 0;
  // An entry whose keys cannot be counted is listed by its heading alone, and still returns
  // kResultOk so that it does not count as an error of the listing.
  if (entry == nullptr || entry->COUNTKEYS(&count) != kResultOk) return kResultOk;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0;
    uint32_t size = 0;
    const char* key = nullptr;
    // A key that cannot be fetched is left out and the loop goes on with the next one.
    if (entry->GETNTHKEY(i, &type, &size, &key) != kResultOk || key == nullptr) continue;
    std::printf("        %s %s %s\n", padRight(key, 20).c_str(),
                padRight(typeName(type), 9).c_str(), valueText(entry, type, size, key).c_str());
  }
  return kResultOk;
}

}  // namespace

int runClasses(const GlobalOptions& options, const std::vector<std::string>& args) {
  if (!args.empty()) return usageError("classes", "takes no arguments");
  std::unique_ptr<tavplatform::ModuleSet> modules = loadModules(options);
  if (!modules) return 1;
  int status = 0;
  {
    // The block ends the host before modules, which it was built on. Inside it, cache is declared
    // after host and so is released first.
    tavplatform::Host host(*modules);
    bool first = true;
    for (tavplatform::Module* module : modules->modules()) {
      std::printf("%sModule %s (%s)\n", first ? "" : "\n", module->name().c_str(),
                  module->path().c_str());
      first = false;
      std::vector<CLASSINFOENTRY> table;
      if (ZELRESULT r = readClassTable(host, *module, table); r != kResultOk) {
        fail("reading the class table", r);
        return 1;
      }
      printClassTable(*module, table);
    }

    // The tables above come straight from the modules; the registry has to be filled by this call
    // before its entries can be listed.
    if (ZELRESULT r = host.registerAll(); r != kResultOk) {
      fail("registering the classes", r);
      return 1;
    }
    tav::Ref<IZELCACHE> cache;
    if (ZELRESULT r = host.registry(cache); r != kResultOk) {
      fail("opening the registry", r);
      return 1;
    }
    uint32_t entries = 0;
    // The result is not checked here: entries starts at 0, and that is what the heading shows if
    // the count leaves it alone.
    cache->COUNTENTRIES(&entries);
    std::printf("\nRegistry (%u entries)\n", entries);
    EntryWalk walk{&host};
    if (ZELRESULT r = cache->ENUMENTRIES(printEntry, &walk); r != kResultOk) {
      fail("listing the registry", r);
      // Entries may have been printed already, so the command ends in the normal way with status
      // 1.
      status = 1;
    }
  }
  return status;
}

}  // namespace tavtool
