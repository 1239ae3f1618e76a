// A minimal host that knows only the module's original interfaces: its own
// instance records and IZELHOST, its own format names and data services
// (which fail any stream format they do not know), its own buffer and anchor
// receptors (the anchor receptor wants "Anchor_Label" in every anchor). It
// asks for no reader option. Dictionaries, byte streams, block memory and the
// registry it borrows from our platform, reached through their interfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform.h"
#include "receptors.h"
#include "support/session.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tav::Ref;
using tavtest::fixture;

// A counted object whose QUERYINTERFACE answers the listed interfaces.
template <class Iface>
class Counted : public Iface {
 public:
  // Virtual, because RELEASE deletes through this base and the derived object's own members must
  // go with it.
  virtual ~Counted() = default;
  uint32_t ADDREF() override { return ++refs_; }
  uint32_t RELEASE() override {
    // The new count is copied first, since refs_ is gone once the object has deleted itself.
    const uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  // Clears the out pointer before deciding, so a refused query leaves null behind. A granted one
  // adds a reference that the caller must release. The pointer given back is that of Iface, so a
  // class with a second interface base has to answer for that one itself, as Services does.
  ZELRESULT answer(bool known, void** out) {
    if (out == nullptr) return kResultFailed;
    *out = nullptr;
    if (!known) return kResultNoInterface;
    ADDREF();
    *out = static_cast<Iface*>(this);
    return kResultOk;
  }

 private:
  // The creator holds the first reference. It is either adopted by a Ref, handed on as the
  // caller's, or released after a query.
  uint32_t refs_ = 1;
};

// Declared ahead because the record state and the service objects point back to the host, while
// the host's own methods create them.
class MinimalHost;

// What the host keeps of an instance, after the module's record.
struct RecordState {
  // The way back from a bare record to its host, which Record::QUERYINTERFACE needs to find the
  // module again.
  MinimalHost* host;
  ZELID classId;
  // Starts at 1 in MinimalHost::create, which drops that reference once the interface has been
  // asked for.
  uint32_t refs;
  // May be null when the class has no destroy procedure; RELEASE tests for that.
  ZELDESTROYPROC destroy;
};

// The instance record's header, six words: word 0 the record's own table,
// words 2 and 3 the host's services and allocator.
class Record final : public IZELUNKNOWN {
 public:
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;
  uint32_t ADDREF() override { return ++state->refs; }
  uint32_t RELEASE() override;

  // This takes word 1, straight after the table pointer. The order of the fields here is a binary
  // layout shared with the module, so none may be moved, added or removed.
  RecordState* state;
  IZELHOST* services;
  IZELALLOCATOR* allocator;
  void* word4 = nullptr;
  void* word5 = nullptr;
};
// The module's own fields begin after the header, so a Record of another size would overlap them
// or shift them.
static_assert(sizeof(Record) == sizeof(ZELHOSTHEADER));

class Allocator final : public IZELALLOCATOR {
 public:
  ZELRESULT QUERYINTERFACE(const ZELID*, void** out) override {
    *out = nullptr;
    return kResultNoInterface;
  }
  // The count is fixed because the allocator is a member of the host and lives as long as it does;
  // a RELEASE must not delete it.
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  // A request for zero bytes still gets a block of one, since malloc(0) may return null, which
  // would look like running out of memory.
  void* ALLOCATE(uint32_t size) override { return std::malloc(size == 0 ? 1 : size); }
  void FREE(void* block) override { std::free(block); }
};

// A data object: a sound's bytes.
class Data final : public Counted<IZELDATAOBJECT> {
 public:
  explicit Data(Bytes b) : bytes(std::move(b)) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    return answer(*iid == IID_IZELDATAOBJECT || *iid == IID_IZELUNKNOWN, out);
  }
  // Read directly by Services::GETDATASTREAM, which casts the interface back to Data.
  Bytes bytes;
};

// Format names and data services in one object: the three sound formats,
// nothing else; with ignoreFormat, any name and the file's bytes for it.
class Services final : public Counted<IZELDATASERVICES>, public IZELFORMATNAMES {
 public:
  // The host is kept by reference, so it has to outlive the services object; format requests are
  // logged there and ignoreFormat is read from it.
  explicit Services(MinimalHost& host) : host_(host) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override;
  // Both bases declare ADDREF and RELEASE. One override serves the two, so a reference taken
  // through either interface counts on the same object.
  uint32_t ADDREF() override { return Counted::ADDREF(); }
  uint32_t RELEASE() override { return Counted::RELEASE(); }
  ZELRESULT GETFORMATNUMBER(const char* name, ZELFORMATREQUEST* request) override;
  // The ways to make data objects or streams from files or memory fail here, so a module that
  // leans on them shows up as a failed import or export.
  ZELRESULT NEWFILEDATAOBJECT(const char*, IZELDATAOBJECT**) override { return kResultFailed; }
  ZELRESULT NEWMEMORYDATAOBJECT(const void*, uint32_t, IZELDATAOBJECT**) override {
    return kResultFailed;
  }
  ZELRESULT NEWFILESTREAM(const char*, IZELSTREAM**) override { return kResultFailed; }
  ZELRESULT NEWMEMORYSTREAM(IZELSTREAM**) override { return kResultFailed; }
  ZELRESULT GETFORMATNAME(uint16_t, char*, uint32_t) override { return kResultFailed; }
  ZELRESULT GETDATASIZE(IZELDATAOBJECT*, uint32_t*) override { return kResultFailed; }
  ZELRESULT GETDATASTREAM(IZELDATAOBJECT* object, ZELFORMATREQUEST* request,
                          IZELSTREAM** out) override;
  ZELRESULT GETMEDIUMSTREAM(ZELSTORAGEMEDIUM*, IZELSTREAM** out) override {
    *out = nullptr;
    return kResultFailed;
  }

 private:
  MinimalHost& host_;
};

class DictServices final : public Counted<IZELDICTSERVICES> {
 public:
  explicit DictServices(MinimalHost& host) : host_(host) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    return answer(*iid == IID_IZELDICTSERVICES || *iid == IID_IZELUNKNOWN, out);
  }
  ZELRESULT NEWDICT(IZELDICT** out) override;

 private:
  // Needed for the platform, whose dictionaries NEWDICT hands out.
  MinimalHost& host_;
};

class MinimalHost final : public IZELHOST {
 public:
  // The classes have to be registered before create can find a module for them. EXPECT is used
  // because a fatal assertion cannot return from a constructor.
  MinimalHost() : platform_(tavtest::modules()) { EXPECT_EQ(platform_.registerAll(), kResultOk); }

  // Block memory is our platform's.
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    // Other interfaces asked of the host go the same way, and the platform's answer comes back
    // unchanged.
    return platform_.services()->QUERYINTERFACE(iid, out);
  }
  // Fixed counts: the test fixture owns the host by value, so references held by records and
  // modules must not end its life.
  uint32_t ADDREF() override { return 1; }
  uint32_t RELEASE() override { return 1; }
  ZELRESULT NEWINSTANCE(const ZELID* classId, const ZELID* iid, void** out) override {
    *out = nullptr;
    // The host's own service class is answered before the module classes, and a new object is made
    // for every request.
    if (*classId == CLSID_HOSTSERVICES) {
      if (*iid == IID_IZELDICTSERVICES) {
        *out = static_cast<IZELDICTSERVICES*>(new DictServices(*this));
        return kResultOk;
      }
      auto* services = new Services(*this);
      const ZELRESULT r = services->QUERYINTERFACE(iid, out);
      // Drops the creation reference. After a granted query the caller's is the one left; after a
      // refused one this deletes the object.
      services->RELEASE();
      return r;
    }
    return create(*classId, *iid, out);
  }
  IZELCACHE* GETREGISTRY() override {
    Ref<IZELCACHE> registry;
    // detach passes the reference on to the caller instead of letting the Ref release it on
    // return. A failure is reported as null.
    return platform_.registry(registry) == kResultOk ? registry.detach() : nullptr;
  }

  // A new instance record of a module class and its interface.
  ZELRESULT create(const ZELID& classId, const ZELID& iid, void** out) {
    // One block holds the whole instance: the module's record, whose size getClassForm gives, then
    // the host's RecordState. The module sets up its part through make, and getInterface then
    // picks the interface.
    tavplatform::Module* module = platform_.moduleOf(classId);
    if (module == nullptr) return kResultNoClass;
    uint32_t size = 0;
    ZELCREATEPROC make = nullptr;
    ZELDESTROYPROC destroy = nullptr;
    ZELRESULT r = module->getClassForm(&classId, &size, &make, &destroy);
    if (r != kResultOk) return r;
    // A smaller record could not hold the header, and the Record built below would run past the
    // module's part.
    if (size < sizeof(ZELHOSTHEADER)) return kResultFailed;
    // Rounded up so that the RecordState behind it starts on a 16-byte boundary: a size of 440
    // becomes 448, and 48 stays 48.
    const size_t bytes = (size + 15) / 16 * 16;
    // Rounded as well, since aligned_alloc wants a size that is a multiple of the alignment.
    const size_t total = (bytes + sizeof(RecordState) + 15) / 16 * 16;
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(16, total));
    // Has to come before the header is built, or it would wipe the table pointer. It also lets the
    // module's fields after the header start as zero.
    std::memset(memory, 0, total);
    auto* record = new (memory) Record;
    // State, services and allocator are filled in before make runs, because make gets the record
    // and may already call through its header.
    record->state = new (memory + bytes) RecordState{this, classId, 1, destroy};
    record->services = this;
    record->allocator = &allocator_;
    // A class may have no create procedure. When make fails the block is freed directly and
    // destroy is not called, as the instance was never completed.
    if (make != nullptr && (r = make(record)) != kResultOk) {
      std::free(memory);
      return r;
    }
    r = module->getInterface(record, &classId, &iid, out);
    // Drops the creation reference. The interface is expected to hold its own by now; if
    // getInterface failed, the count reaches zero here and the record is destroyed and freed.
    record->RELEASE();
    return r;
  }
  template <class I>
  ZELRESULT create(const ZELID& classId, const ZELID& iid, Ref<I>& out) {
    return create(classId, iid, out.putVoid());
  }
  tavplatform::Module* moduleOf(const ZELID& classId) { return platform_.moduleOf(classId); }

  tavplatform::Host platform_;
  Allocator allocator_;
  bool ignoreFormat = false;             // hands back the file for any format name
  // Names are logged whether or not they are known, and pile up until a test clears the list.
  std::vector<std::string> formatNames;  // every name asked for
};

ZELRESULT Record::QUERYINTERFACE(const ZELID* iid, void** out) {
  *out = nullptr;
  // The record has no interface table of its own: the module that owns the class decides, found
  // again by class id.
  return state->host->moduleOf(state->classId)->getInterface(this, &state->classId, iid, out);
}

uint32_t Record::RELEASE() {
  // Kept in a local because the state lies in the same block as the record and is freed with it.
  const uint32_t n = --state->refs;
  if (n == 0) {
    // The module's clean-up must run while the block is still whole, so it comes before the free.
    if (state->destroy != nullptr) state->destroy(this);
    std::free(this);
  }
  return n;
}

// The position gives the number: WAVE is 100, AIFF 101 and snd 102.
const char* const kKnownFormats[] = {"kZelCfFormat_WAVE", "kZelCfFormat_AIFF", "kZelCfFormat_snd"};

ZELRESULT Services::QUERYINTERFACE(const ZELID* iid, void** out) {
  *out = nullptr;
  // Answered apart from the rest because this interface is the second base: its pointer differs
  // from the one answer would return.
  if (*iid == IID_IZELFORMATNAMES) {
    ADDREF();
    *out = static_cast<IZELFORMATNAMES*>(this);
    return kResultOk;
  }
  return answer(*iid == IID_IZELDATASERVICES || *iid == IID_IZELUNKNOWN, out);
}

ZELRESULT Services::GETFORMATNUMBER(const char* name, ZELFORMATREQUEST* request) {
  // Logged before the lookup, so a name this host does not know is seen by the tests too.
  host_.formatNames.push_back(name);
  for (uint16_t n = 0; n < 3; ++n)
    if (std::strcmp(name, kKnownFormats[n]) == 0) {
      request->formatNumber = static_cast<uint16_t>(100 + n);
      return kResultOk;
    }
  if (!host_.ignoreFormat) return kResultFailed;
  // One number, outside the range of the known ones, stands for every unknown name that is let
  // through.
  request->formatNumber = 200;
  return kResultOk;
}

ZELRESULT Services::GETDATASTREAM(IZELDATAOBJECT* object, ZELFORMATREQUEST* request,
                                  IZELSTREAM** out) {
  *out = nullptr;
  if (object == nullptr) return kResultFailed;
  // The known numbers are not told apart: 100, 101 and 102 all give the same bytes, whatever the
  // file holds. Just 200 depends on the flag.
  if (request->formatNumber == 200 && !host_.ignoreFormat) return kResultFailed;
  // The cast holds because the readers of this host are given nothing but Data objects; another
  // kind of data object must not reach this point.
  const Bytes& bytes = static_cast<Data*>(object)->bytes;
  Ref<IZELSTREAM> stream;
  const ZELRESULT r =
      host_.platform_.newMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()), stream);
  // The caller gets the stream's reference. On failure the null set above stays.
  if (r == kResultOk) *out = stream.detach();
  return r;
}

ZELRESULT DictServices::NEWDICT(IZELDICT** out) {
  Ref<IZELDICT> dict;
  const ZELRESULT r = host_.platform_.newDict(dict);
  *out = r == kResultOk ? dict.detach() : nullptr;
  return r;
}

// The anchor receptor a host built on markers alone has: a label in every
// anchor, or the import fails.
class Anchors final : public Counted<IZELRECEPTORANCHOR> {
 public:
  struct Anchor {
    int32_t frame;
    std::string label;
    // Lets a test compare whole lists of anchors, with frame, label and order checked at once.
    bool operator==(const Anchor&) const = default;
  };
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    return answer(*iid == IID_IZELRECEPTORANCHOR, out);
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT BEGIN(const TAVANCHORBOUNDS*, TAVANCHORBOUNDS*) override {
    // Counted so that a test can tell one BEGIN and END pair from none or several.
    ++begins;
    return kResultOk;
  }
  ZELRESULT RECEIVEANCHOR(IZELDICT* anchor) override {
    uint32_t type = 0, size = 0, keys = 0;
    // The size is asked for first to make room for the label. A missing label returns the error to
    // the sender, and that is what makes this receptor strict.
    ZELRESULT r = anchor->GETVALUEINFO(&type, &size, "Anchor_Label");
    if (r != kResultOk) return r;
    // One byte more than reported, filled with zeros, so the text ends in a null whether or not
    // the size counts one. An empty label works too.
    std::vector<char> label(size + 1, '\0');
    int32_t frame = 0;
    if ((r = anchor->GETVALUE(kValueString, label.data(), size + 1, "Anchor_Label")) != kResultOk ||
        (r = anchor->GETVALUE(kValueLong, &frame, 4, "Anchor_FrameStart")) != kResultOk ||
        (r = anchor->COUNTKEYS(&keys)) != kResultOk)
      return r;
    // Keeps the largest key count, so one anchor with an extra key is enough to show up in the
    // test.
    maxKeys = std::max(maxKeys, keys);
    got.push_back({frame, label.data()});
    return kResultOk;
  }
  ZELRESULT END() override {
    ++ends;
    return kResultOk;
  }
  int begins = 0, ends = 0;
  uint32_t maxKeys = 0;  // keys in the largest anchor
  std::vector<Anchor> got;
};

// Takes the samples decoded (or as stored) into memory.
class Buffers final : public Counted<IZELRECEPTORSOUNDBUFFER> {
 public:
  explicit Buffers(bool decoded) : decoded_(decoded) {}
  ZELRESULT QUERYINTERFACE(const ZELID* iid, void** out) override {
    if (*iid == IID_IZELRECEPTORANCHOR) {
      // Counted even though the query succeeds: tests use it to prove that a reader without
      // markers does not ask at all.
      ++anchorQueries;
      *out = nullptr;
      // Made on the first query and kept, so later queries reach the same object. The creation
      // reference stays in this Ref, and the ADDREF below is the caller's.
      if (!anchors) anchors = Ref<Anchors>::adopt(new Anchors);
      anchors->ADDREF();
      *out = static_cast<IZELRECEPTORANCHOR*>(anchors.get());
      return kResultOk;
    }
    return answer(
        *iid == IID_IZELRECEPTORSOUNDBUFFER || *iid == IID_IZELRECEPTOR || *iid == IID_IZELUNKNOWN,
        out);
  }
  ZELRESULT SETREFCON(void*) override { return kResultOk; }
  ZELRESULT SETSTATUS(void*) override { return kResultOk; }
  ZELRESULT INQUIREFORMAT(uint32_t, int32_t*, uint32_t, uint32_t, int32_t*, uint32_t, ZELID* types,
                          uint32_t compressionCount, ZELID* compressions) override {
    types[0] = kNullId;
    // Takes the second compression on offer when decoded samples are wanted, otherwise the null
    // id. With a single offer the null id is given even for decoded.
    compressions[0] = decoded_ && compressionCount > 1 ? compressions[1] : kNullId;
    return kResultOk;
  }
  ZELRESULT SETFORMAT(ZELSOUNDFORMAT* f) override {
    // Copied, since the tests look at the loop frames after READ has returned.
    format = *f;
    return kResultOk;
  }
  ZELRESULT GETBUFFER(int32_t, void** buffer, uint32_t* size) override {
    // The size asked for is ignored and 4096 bytes are offered. The one chunk is used again for
    // each call, so its content must be taken over in BUFFERFILLED before the next.
    chunk.resize(4096);
    *buffer = chunk.data();
    *size = static_cast<uint32_t>(chunk.size());
    return kResultOk;
  }
  ZELRESULT BUFFERFILLED(void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Just count bytes are taken, because the last chunk may be partly filled and its tail still
    // holds older samples.
    samples.insert(samples.end(), p, p + count);
    return kResultOk;
  }
  ZELSOUNDFORMAT format{};
  Bytes samples, chunk;
  int anchorQueries = 0;
  Ref<Anchors> anchors;

 private:
  bool decoded_;
};

class MinimalHostTest : public ::testing::Test {
 protected:
  // Runs one import: reader from the minimal host, then source, then options if wanted, then READ.
  // The first failing step's result is returned, so a test cannot tell from it which step failed.
  ZELRESULT read(const ZELID& classId, const Bytes& bytes, Buffers* receptor,
                 bool describe = false) {
    Ref<IZELREADER> reader;
    ZELRESULT r = host.create(classId, IID_IZELREADER, reader);
    if (r != kResultOk) return r;
    // The Ref holds the data object until the function returns, so it is there for the whole of
    // READ.
    Ref<IZELDATAOBJECT> data = Ref<IZELDATAOBJECT>::adopt(new Data(bytes));
    if ((r = reader->SETREADERDATASOURCE(data.get())) != kResultOk) return r;
    if (describe) {
      Ref<IZELDICT> options;
      const uint8_t on = 1;
      if ((r = host.platform_.newDict(options)) != kResultOk) return r;
      // A boolean option goes in as a value of one byte.
      options->PUTVALUE(kValueBool, &on, 1, kReaderDescribe);
      if ((r = reader->SETREADEROPTIONS(options.get())) != kResultOk) return r;
    }
    return reader->READ(receptor, &IID_IZELRECEPTORSOUNDBUFFER);
  }
  MinimalHost host;
};

// Keeps the low 16 bits, high byte first: 20 gives 0, 20.
Bytes be16(uint32_t v) {
  return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
// Builds an IFF chunk: four id characters, the body's length as a big-endian 32-bit number, the
// body. An odd body gets a zero byte behind it that the length does not count, so 3 bytes are
// stored as 4 with a length of 3.
Bytes chunk(const char* id, Bytes body) {
  Bytes b(id, id + 4);
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(n >> s));
  b.insert(b.end(), body.begin(), body.end());
  if (n & 1) b.push_back(0);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An AIFF of 20 16-bit mono frames with the chunks given before the sound.
Bytes aiffWith(const Bytes& extra) {
  // Channels, frames, bits, then the rate as an 80-bit float: exponent 0x400B less the bias 0x3FFF
  // is 12, and the mantissa 0xFA00 over 0x8000 is 1.953125, so 4096 times that is 8000.
  const Bytes comm =
      cat({be16(1), {0, 0, 0, 20}, be16(16), {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}});  // 8000 Hz
  // Eight zero bytes for offset and block size, then 20 frames of 2 bytes, which makes 40.
  const Bytes ssnd = cat({Bytes(8, 0), Bytes(40, 7)});
  const Bytes form = cat({{'A', 'I', 'F', 'F'}, chunk("COMM", comm), extra, chunk("SSND", ssnd)});
  return chunk("FORM", form);
}
// The sustain loop has play mode 1 and runs from marker 1 to marker 2; the release loop is all
// zero. The numbers are marker ids, not frames, so they mean something just when a "MARK" chunk
// defines them.
const Bytes kInst =
    chunk("INST", cat({{60, 0, 0, 127, 1, 127}, be16(0), be16(1), be16(1), be16(2), Bytes(6, 0)}));

// Every container through the minimal host: the samples are those our own
// host gets, the anchors are the "MARK" markers alone (the loop's taken out
// into the format), and no reader asks for anything but its own format.
TEST_F(MinimalHostTest, ImportsEveryContainerAsTheOriginalInterfacesGiveIt) {
  struct Case {
    const char* file;
    ZELID classId;
    bool decoded;
    std::vector<Anchors::Anchor> anchors;  // empty: no anchor query at all
    // A negative start skips the loop check for that file; 0 and 0 are checked and mean that no
    // loop frames are set.
    int32_t loopStart, loopEnd;
  } const cases[] = {
      {"aiff/markers_loop.aiff", CLSID_AIFF, true, {{100, "middle"}}, 20, 180},
      {"aiff/markers_only.aiff",
       CLSID_AIFF,
       true,
       {{20, "start"}, {100, "middle"}, {180, ""}, {7, "x"}},
       0,
       0},
      {"tool/labels_loop.aiff",
       CLSID_AIFF,
       true,
       {{200, "a <b> & \"c\""}, {1400, "caf\xC3\xA9"}},
       400,
       1200},
      {"meta/aiff_fidelity.aiff",
       CLSID_AIFF,
       true,
       {{5, "seven"}, {80, "r1"}, {90, "r2"}, {50, "caf\xC3\xA9"}},
       20,
       60},
      {"meta/wave_markers_text.wav", CLSID_WAVE, true, {}, 20, 80},
      {"ima/sox_mono22050.wav", CLSID_WAVE, true, {}, 0, 0},
      {"ima/sox_mono22050.wav", CLSID_WAVE, false, {}, 0, 0},
      {"snd/compressed_ima4_stereo.snd", CLSID_SNDAGENT, true, {}, 0, 0},
      {"meta/snd_extended_loop.snd", CLSID_SNDAGENT, true, {}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.decoded ? " decoded" : " as stored"));
    const Bytes bytes = tavtest::readFile(fixture(c.file));
    // The host is shared by all the cases, so names from the last file would fail the check for
    // this one.
    host.formatNames.clear();
    Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(c.decoded));
    ASSERT_EQ(read(c.classId, bytes, receptor.get()), kResultOk);
    const std::string own = c.classId == CLSID_WAVE   ? "kZelCfFormat_WAVE"
                            : c.classId == CLSID_AIFF ? "kZelCfFormat_AIFF"
                                                      : "kZelCfFormat_snd";
    // Passes as well when a reader asked for no name; it is foreign names that must not occur.
    for (const std::string& name : host.formatNames) EXPECT_EQ(name, own);
    EXPECT_EQ(receptor->anchorQueries, c.anchors.empty() ? 0 : 1);
    if (!c.anchors.empty()) {
      ASSERT_TRUE(receptor->anchors);
      // Compared in the order they were sent, not by frame: in markers_only.aiff frame 7 comes
      // last.
      EXPECT_EQ(receptor->anchors->got, c.anchors);
      EXPECT_EQ(receptor->anchors->maxKeys, 2u);  // frame and label
      EXPECT_EQ(receptor->anchors->begins, 1);
      EXPECT_EQ(receptor->anchors->ends, 1);
    }
    if (c.loopStart >= 0) {
      EXPECT_EQ(receptor->format.iLoopStartFrame, c.loopStart);
      EXPECT_EQ(receptor->format.iLoopEndFrame, c.loopEnd);
    }
    // Our own host's receptor gets the same samples.
    tavplatform::BufferReceptor::Options o;
    // Both receptors must take the same choice, or stored bytes would be compared with decoded
    // ones.
    o.choices.decoded = c.decoded;
    auto oracle =
        Ref<tavplatform::BufferReceptor>::adopt(new tavplatform::BufferReceptor(host.platform_, o));
    Ref<IZELDATAOBJECT> data;
    Ref<IZELREADER> reader;
    // The second import goes through the platform alone, with its own file object, services and
    // receptor, so the minimal host has no part in the expected samples.
    ASSERT_EQ(host.platform_.newFileDataObject(fixture(c.file), data), kResultOk);
    ASSERT_EQ(host.platform_.create(c.classId, IID_IZELREADER, reader), kResultOk);
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    ASSERT_EQ(reader->READ(oracle.get(), &IID_IZELRECEPTORSOUNDBUFFER), kResultOk);
    EXPECT_EQ(receptor->samples, oracle->data);
  }
}

// INST and text (COMT comments among it) without "MARK": the receptor is
// never asked for anchors, and with "MARK" it gets markers with a label only.
TEST_F(MinimalHostTest, InstrumentAndTextAloneSendNoAnchor) {
  const Bytes name = chunk("NAME", {'t', 'u', 'n', 'e'});
  // One comment: a time stamp of 9, a link to marker 1, a length of 2 and the text "hi". The link
  // matters further down, where marker 1 exists.
  const Bytes comt = chunk("COMT", cat({be16(1), {0, 0, 0, 9}, be16(1), be16(2), {'h', 'i'}}));
  // Two markers: id 1 at frame 2 named "a", and id 2 at frame 9 named "b". Each name has its
  // length in front.
  const Bytes mark = chunk(
      "MARK", cat({be16(2), be16(1), {0, 0, 0, 2}, {1, 'a'}, be16(2), {0, 0, 0, 9}, {1, 'b'}}));
  {
    Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(true));
    // INST names markers 1 and 2 here, but no chunk defines them, so there is neither a loop nor
    // an anchor to send.
    ASSERT_EQ(read(CLSID_AIFF, aiffWith(cat({kInst, name, comt})), receptor.get()), kResultOk);
    EXPECT_EQ(receptor->anchorQueries, 0);
    EXPECT_EQ(receptor->samples.size(), 40u);
  }
  {
    // A WAVE's other LIST "INFO" entries and "bext" (ffmpeg's) likewise.
    tavtest::TempDir dir;
    const std::string wave = dir.file("bwf.wav");
    // Needs ffmpeg on the search path; the test stops here if the command fails.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=d=0.01:r=8000 -c:a pcm_s16le "
                           "-write_bext 1 -metadata description=D -metadata genre=G " +
                           wave)
                              .c_str()),
              0);
    Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(true));
    ASSERT_EQ(read(CLSID_WAVE, tavtest::readFile(wave), receptor.get()), kResultOk);
    EXPECT_EQ(receptor->anchorQueries, 0);
    // 0.01 seconds at 8000 Hz are 80 mono samples of 2 bytes each, so 160.
    EXPECT_EQ(receptor->samples.size(), 160u);
  }
  {
    Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(true));
    // Without INST no marker is taken for a loop, so "a" and "b" are sent, and the comment tied to
    // marker 1 could appear as a third key.
    ASSERT_EQ(read(CLSID_AIFF, aiffWith(cat({mark, comt})), receptor.get()), kResultOk);
    ASSERT_TRUE(receptor->anchors);
    EXPECT_EQ(receptor->anchors->maxKeys, 2u);  // frame and label: the comment is not there
  }
  Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(true));
  ASSERT_EQ(read(CLSID_AIFF, aiffWith(cat({mark, kInst, name})), receptor.get()), kResultOk);
  // The receptor was asked for anchors because "MARK" is there, even though none is left to send.
  ASSERT_TRUE(receptor->anchors);
  EXPECT_TRUE(receptor->anchors->got.empty());  // both markers bound the loop
  // The marker ids of INST turned into frames: id 1 lies at frame 2 and id 2 at frame 9.
  EXPECT_EQ(receptor->format.iLoopStartFrame, 2);
  EXPECT_EQ(receptor->format.iLoopEndFrame, 9);
}

// A host that hands back the resource for any format name: asked for the
// description, the snd reader takes no title from those bytes.
TEST_F(MinimalHostTest, SndTitleIsNeverTheResourceBytes) {
  const Bytes bytes = tavtest::readFile(fixture("meta/snd_extended_loop.snd"));
  for (const bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "host ignores the format" : "host fails unknown formats");
    // Set before the read, as the services look at the flag on every call. With false an unknown
    // name fails at the lookup; with true it yields a stream of the whole resource.
    host.ignoreFormat = ignore;
    Ref<Buffers> receptor = Ref<Buffers>::adopt(new Buffers(true));
    ASSERT_EQ(read(CLSID_SNDAGENT, bytes, receptor.get(), /*describe=*/true), kResultOk);
    // The anchor receptor exists just after a query, so it may be null here.
    if (receptor->anchors) {
      EXPECT_TRUE(receptor->anchors->got.empty());
    }
    EXPECT_EQ(receptor->anchorQueries, 0);  // no title, nothing to describe
  }
}

// The snd identifier -1 names IMA4 by itself.
TEST_F(MinimalHostTest, DecompressorLookupTakesTheSndIdentifier) {
  Ref<IDECOMPSERVICES> services;
  ASSERT_EQ(host.create(CLSID_CSOUNDSERVICES, IID_IDECOMPSERVICES, services), kResultOk);
  ZELSOUNDFORMAT f{};
  f.iSize = 680;
  // Counts packets on the way in. An IMA4 packet holds 64 samples, so the lookup is to turn 10
  // into 640.
  f.iNumFrames = 10;
  f.iNumChannels = 1;
  f.iBitsPerSample = 16;
  f.iBytesPerSample = 2;
  f.iBytesPerFrame = 2;
  f.iFrameRate = 22050;
  f.SampleType = SAMPLETYPE_SND;
  ZELID found{};
  // 65535 is -1 in 16 bits. The first argument is null, so the identifier is all the lookup has to
  // go by.
  EXPECT_EQ(services->FINDDECOMPRESSORCLSID(nullptr, 65535, &f, &found), kResultOk);
  EXPECT_EQ(found, CLSID_IMA4);
  EXPECT_EQ(f.iNumFrames, 640);
}

// Export: a module writer given a reader of the minimal host writes what our
// own host's writer writes from the same reader class.
TEST_F(MinimalHostTest, ExportsWhatOurOwnHostExports) {
  struct Case {
    const char* file;
    // The class that reads the file and the class that writes the result; where they differ the
    // export converts between containers.
    ZELID from, to;
  } const cases[] = {
      {"aiff/markers_loop.aiff", CLSID_AIFF, CLSID_AIFF},
      {"aiff/markers_loop.aiff", CLSID_AIFF, CLSID_WAVE},
      {"meta/wave_markers_text.wav", CLSID_WAVE, CLSID_AIFF},
      {"snd/compressed_ima4_stereo.snd", CLSID_SNDAGENT, CLSID_WAVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Ref<IZELREADER> reader;
    ASSERT_EQ(host.create(c.from, IID_IZELREADER, reader), kResultOk);
    Ref<IZELDATAOBJECT> data =
        Ref<IZELDATAOBJECT>::adopt(new Data(tavtest::readFile(fixture(c.file))));
    ASSERT_EQ(reader->SETREADERDATASOURCE(data.get()), kResultOk);
    Ref<IZELWRITER> writer;
    ASSERT_EQ(host.create(c.to, IID_IZELWRITER, writer), kResultOk);
    // The writer pulls from the reader during WRITETOZELSTREAM, so the reader must have its source
    // before that call.
    ASSERT_EQ(writer->SETWRITERDATASOURCE(reader.get()), kResultOk);
    Ref<IZELSTREAM> out;
    ASSERT_EQ(host.platform_.newMemoryStream(out), kResultOk);
    ASSERT_EQ(writer->WRITETOZELSTREAM(out.get()), kResultOk);

    // The same platform object that lends the minimal host its streams, used here as a host in its
    // own right with a second reader and writer.
    tavplatform::Host& own = host.platform_;
    Ref<IZELREADER> ownReader;
    Ref<IZELDATAOBJECT> ownData;
    Ref<IZELWRITER> ownWriter;
    Ref<IZELSTREAM> ownOut;
    ASSERT_EQ(own.create(c.from, IID_IZELREADER, ownReader), kResultOk);
    ASSERT_EQ(own.newFileDataObject(fixture(c.file), ownData), kResultOk);
    ASSERT_EQ(ownReader->SETREADERDATASOURCE(ownData.get()), kResultOk);
    ASSERT_EQ(own.create(c.to, IID_IZELWRITER, ownWriter), kResultOk);
    ASSERT_EQ(ownWriter->SETWRITERDATASOURCE(ownReader.get()), kResultOk);
    ASSERT_EQ(own.newMemoryStream(ownOut), kResultOk);
    ASSERT_EQ(ownWriter->WRITETOZELSTREAM(ownOut.get()), kResultOk);
    // Checked before the pointer is followed: null would mean that the stream has no bytes in
    // memory to compare.
    ASSERT_NE(tavplatform::Host::memoryBytes(out.get()), nullptr);
    // Compares the contents byte by byte, not the two pointers.
    EXPECT_EQ(*tavplatform::Host::memoryBytes(out.get()),
              *tavplatform::Host::memoryBytes(ownOut.get()));
  }
}

}  // namespace
