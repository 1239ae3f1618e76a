// The host services the module relies on: streams, dictionaries, block
// memory, format names, data services, the registry, fault injection.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "large_blocks.h"
#include "support/session.h"

namespace {

using tavplatform::Call;
using tavplatform::Host;
using tavplatform::kResultInjectedFault;
using tavplatform::Ref;

// Shared fixture for the tests below. Its helpers return a value, so they can only use EXPECT,
// because a failing ASSERT leaves by a bare return. After a failed call they record the failure
// and still hand back the Ref as the call left it, and the test runs on.
class HostServicesTest : public tavtest::Session {
 protected:
  // The registry tests rely on this: they add three entries and expect COUNTENTRIES to give
  // exactly 3, so nothing may be registered beforehand.
  bool registerClasses() const override { return false; }

  template <class I>
  Ref<I> service(const ZELID& iid) {
    Ref<I> out;
    EXPECT_EQ(host().services()->NEWINSTANCE(&CLSID_HOSTSERVICES, &iid, out.putVoid()), kResultOk);
    return out;
  }
  // Asks the host's services for the interface instead of creating an instance as service() does.
  // The fault tests arm this request as a call kind of its own, Call::BlockMemory.
  Ref<IZELBLOCKMEMORY> blockMemory() {
    Ref<IZELBLOCKMEMORY> out;
    EXPECT_EQ(host().services()->QUERYINTERFACE(&IID_IZELBLOCKMEMORY, out.putVoid()), kResultOk);
    return out;
  }
  Ref<IZELDICT> dict() {
    Ref<IZELDICT> d;
    EXPECT_EQ(host().newDict(d), kResultOk);
    return d;
  }
};

// Test bytes that show a shift or a swapped stretch. i * 7 alone would repeat after 256 bytes, so
// i >> 8 adds one for each 256-byte stretch: with seed 1, byte 0 is 1 and byte 256 is 1 + 1792 +
// 1, which is 2 modulo 256. Different seeds keep two buffers apart.
std::vector<uint8_t> pattern(size_t n, uint8_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

// ---- Streams ---------------------------------------------------------------

enum class Kind { File, Memory };

// Runs each TEST_P below once over a file and once over memory, so both kinds of stream must give
// the same results. Only source() and content() know which kind is in use.
class StreamTest : public HostServicesTest, public ::testing::WithParamInterface<Kind> {
 protected:
  // A stream over bytes (file or memory), not yet open.
  Ref<IZELSTREAM> source(const std::vector<uint8_t>& bytes) {
    // The file kind first writes the bytes to path_, replacing what an earlier call put there, so
    // a test can have only one file source at a time.
    Ref<IZELSTREAM> s;
    if (GetParam() == Kind::File) {
      tavtest::writeFile(path_, bytes);
      EXPECT_EQ(host().newFileStream(path_, s), kResultOk);
    } else {
      EXPECT_EQ(host().newMemoryStream(bytes.data(), static_cast<uint32_t>(bytes.size()), s),
                kResultOk);
    }
    return s;
  }
  // Fetches what the stream left behind without going through the stream: from disk for a file,
  // from the host's own view for memory. Callers CLOSE first, so that written bytes have reached
  // the file. If the host knows no bytes for s, the check fails and an empty vector avoids a null
  // dereference.
  std::vector<uint8_t> content(IZELSTREAM* s) {
    if (GetParam() == Kind::File) return tavtest::readFile(path_);
    const std::vector<uint8_t>* bytes = Host::memoryBytes(s);
    EXPECT_NE(bytes, nullptr);
    return bytes ? *bytes : std::vector<uint8_t>{};
  }

  tavtest::TempDir dir_;
  // Initialised from dir_, so it must stay declared after it: members are built in declaration
  // order.
  std::string path_ = dir_.file("stream.bin");
};

TEST_P(StreamTest, ReadAndSeekAtTheEdges) {
  const std::vector<uint8_t> bytes = pattern(10);
  Ref<IZELSTREAM> s = source(bytes);
  uint8_t buf[16] = {};
  // Starts at a value no call here can return, so the check for 0 proves that the failed READ
  // wrote the count and did not just leave it alone.
  uint32_t n = 99;
  EXPECT_EQ(s->READ(buf, 4, &n), kResultNotOpen);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
  ASSERT_EQ(s->OPEN(kStreamOpenRead, 2), kResultOk);
  EXPECT_EQ(s->OPEN(kStreamOpenRead, 2), kResultAlreadyOpen);
  uint32_t mode = 9, options = 9;
  EXPECT_EQ(s->GETMODES(&mode, &options), kResultOk);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(options, 2u);

  // One row of the walk: an optional seek, then a read or a read-ahead, then the position both
  // must leave.
  struct Step {
    const char* what;
    uint32_t seekTo;  // UINT32_MAX: no seek
    ZELRESULT seek;
    uint32_t ask;
    bool ahead;
    ZELRESULT read;
    uint32_t got;
    uint32_t positionAfter;
  };
  // The rows build on each other and cannot be reordered, as each starts where the last one ended.
  // Over 10 bytes the position goes 0 to 4, stays at 4 for the read-ahead, is set to 8 and ends at
  // 10 after only 2 of 4 bytes. The refused seek to 11 leaves it at 10, where even a read of 0
  // bytes reports the end of the stream.
  const Step steps[] = {
      {"read from the start", UINT32_MAX, 0, 4, false, kResultOk, 4, 4},
      {"read ahead does not move", UINT32_MAX, 0, 4, true, kResultOk, 4, 4},
      {"read straddling the end", 8, kResultOk, 4, false, kResultOk, 2, 10},
      {"read at the end", UINT32_MAX, 0, 1, false, kResultEndOfStream, 0, 10},
      {"seek to the end is fine", 10, kResultOk, 1, true, kResultEndOfStream, 0, 10},
      {"seek past the end", 11, kResultEndOfStream, 0, false, kResultEndOfStream, 0, 10},
      {"seek back to 0", 0, kResultOk, 10, false, kResultOk, 10, 10},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.seekTo != UINT32_MAX) {
      EXPECT_EQ(s->SETPOSITION(step.seekTo), step.seek);
    }
    // Taken after the seek and before the read, so the bytes are compared from where the read
    // really began, also when the row made no seek.
    uint32_t before = 0;
    ASSERT_EQ(s->GETPOSITION(&before), kResultOk);
    n = 99;
    const ZELRESULT r = step.ahead ? s->READAHEAD(buf, step.ask, &n) : s->READ(buf, step.ask, &n);
    EXPECT_EQ(r, step.read);
    EXPECT_EQ(n, step.got);
    // A read that got nothing leaves buf with bytes from an earlier row, so there is nothing to
    // compare.
    if (step.got != 0) {
      EXPECT_EQ(std::memcmp(buf, bytes.data() + before, step.got), 0);
    }
    uint32_t after = 0;
    EXPECT_EQ(s->GETPOSITION(&after), kResultOk);
    EXPECT_EQ(after, step.positionAfter);
  }
  uint32_t end = 0;
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, 10u);
  // The stream is still open here, so the refusal comes from the read mode and not from a closed
  // stream.
  EXPECT_NE(s->WRITE(buf, 1, &n), kResultOk) << "a source opened for reading takes no writes";
  EXPECT_EQ(s->CLOSE(), kResultOk);
  EXPECT_EQ(s->CLOSE(), kResultNotOpen);
  // Opened again after CLOSE, from the start, with the same bytes.
  ASSERT_EQ(s->OPEN(kStreamOpenRead, 2), kResultOk);
  EXPECT_EQ(s->READ(buf, 3, &n), kResultOk);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(std::memcmp(buf, bytes.data(), 3), 0);
  EXPECT_EQ(s->CLOSE(), kResultOk);
}

// Starts from 50 old bytes so that any left over after opening for writing would show up in GETEND
// or in the final content.
TEST_P(StreamTest, WriteStartsAnewAndExtends) {
  Ref<IZELSTREAM> s = source(pattern(50));
  ASSERT_EQ(s->OPEN(kStreamOpenWrite, 0), kResultOk);
  uint32_t end = 99;
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, 0u) << "OPEN(2, 0) starts empty";
  const uint8_t abc[] = {'a', 'b', 'c'};
  const uint8_t wxyz[] = {'w', 'x', 'y', 'z'};
  uint32_t n = 0;
  EXPECT_EQ(s->WRITE(abc, 3, &n), kResultOk);
  EXPECT_EQ(n, 3u);
  // Seeking back to 1 makes the next write both overwrite and extend: "abc" becomes "a" followed
  // by "wxyz", 1 + 4 = 5 bytes, not 3 + 4.
  EXPECT_EQ(s->SETPOSITION(1), kResultOk);
  EXPECT_EQ(s->WRITE(wxyz, 4, nullptr), kResultOk);
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, 5u);
  // What was written reads back before and after FLUSH.
  uint8_t back[8] = {};
  EXPECT_EQ(s->SETPOSITION(0), kResultOk);
  // A stream opened for writing can also be read. Asking for 8 when 5 remain is a success with a
  // short count, as for a stream opened for reading.
  EXPECT_EQ(s->READ(back, 8, &n), kResultOk);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 5), "awxyz");
  EXPECT_EQ(s->FLUSH(), kResultOk);
  EXPECT_EQ(s->CLOSE(), kResultOk);
  EXPECT_EQ(content(s.get()), (std::vector<uint8_t>{'a', 'w', 'x', 'y', 'z'}));
}

// A fixed random mix of small and large reads, writes and seeks gives the
// same results and bytes as a plain model of the stream.
TEST_P(StreamTest, MixedTransfersMatchAModel) {
  Ref<IZELSTREAM> s = source({});
  ASSERT_EQ(s->OPEN(kStreamOpenWrite, 0), kResultOk);
  std::vector<uint8_t> model;
  // Stays at or below model.size(), so the subtraction in the read case cannot wrap: a write first
  // grows the model to cover its end, a read advances by no more than what remains, and a seek
  // picks from 0 to the size.
  uint32_t position = 0;
  // The standard fixes the output of mt19937 for a given seed, and the draws are reduced with %
  // instead of a distribution, whose results may differ between libraries. A failure at step i can
  // therefore be repeated.
  std::mt19937 random(7);
  // Sizes lie just under, at and over 65536 as well as far from it. The largest must not exceed
  // buf, which the read case fills without a further check.
  const uint32_t sizes[] = {1, 3, 100, 4096, 65535, 65536, 70000, 200000};
  std::vector<uint8_t> buf(200000);
  for (int i = 0; i < 400; ++i) {
    const uint32_t size = sizes[random() % 8];
    switch (random() % 3) {
      case 0: {
        // The step number is the seed, so bytes left from an earlier write differ from those that
        // should have replaced them.
        const std::vector<uint8_t> data = pattern(size, static_cast<uint8_t>(i));
        ASSERT_EQ(s->WRITE(data.data(), size, nullptr), kResultOk);
        // Grows only when the write passes the end. With 100 bytes in the model and position 40, a
        // write of 100 gives 140 bytes, while a write of 3 leaves 100.
        if (model.size() < position + size) model.resize(position + size);
        std::memcpy(model.data() + position, data.data(), size);
        position += size;
        break;
      }
      case 1: {
        uint32_t n = 0;
        const ZELRESULT r = s->READ(buf.data(), size, &n);
        // The rest of the stream limits the read: at position 4950 of 5000 bytes, a request for
        // 100 should give 50. At the end this is 0, the one case where the result must be
        // kResultEndOfStream.
        const uint32_t expect =
            static_cast<uint32_t>(std::min<size_t>(size, model.size() - position));
        // ASSERT and not EXPECT: after one mismatch the stream and the model are out of step, and
        // later failures would mean nothing.
        ASSERT_EQ(r, position >= model.size() ? kResultEndOfStream : kResultOk) << i;
        ASSERT_EQ(n, expect) << i;
        if (n != 0) {
          ASSERT_EQ(std::memcmp(buf.data(), model.data() + position, n), 0) << i;
        }
        position += n;
        break;
      }
      default:
        // The + 1 lets the end itself be chosen, so the mix also holds reads that find nothing and
        // writes that purely append.
        position = model.empty() ? 0 : static_cast<uint32_t>(random() % (model.size() + 1));
        ASSERT_EQ(s->SETPOSITION(position), kResultOk);
        break;
    }
  }
  uint32_t end = 0;
  EXPECT_EQ(s->GETEND(&end), kResultOk);
  EXPECT_EQ(end, model.size());
  EXPECT_EQ(s->CLOSE(), kResultOk);
  EXPECT_EQ(content(s.get()), model);
}

// The lambda names the variants, so a failure reads StreamTest.ReadAndSeekAtTheEdges/File and not
// /0. Such names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, StreamTest, ::testing::Values(Kind::File, Kind::Memory),
                         [](const auto& info) {
                           return info.param == Kind::File ? "File" : "Memory";
                         });

// Long reads at every distance of the destination past the file offset
// within a page (those of 1 to 63 bytes come through the stream's buffer),
// from file offsets on and off a page, to the file's end: the file's bytes.
TEST_F(HostServicesTest, FileStreamLongReadsAtEveryPageDistance) {
  tavtest::TempDir dir;
  const std::vector<uint8_t> bytes = pattern(300000);
  tavtest::writeFile(dir.file("in.bin"), bytes);
  Ref<IZELSTREAM> s;
  ASSERT_EQ(host().newFileStream(dir.file("in.bin"), s), kResultOk);
  ASSERT_EQ(s->OPEN(kStreamOpenRead, 2), kResultOk);
  // Room for the longest read, 200000 bytes, behind the largest shift, 4095, with space to spare.
  std::vector<uint8_t> back(200000 + 8192);
  const auto base = reinterpret_cast<uintptr_t>(back.data());
  for (uint32_t at : {0u, 10u, 4086u, 100000u}) {
    for (uint32_t distance : {0u, 1u, 10u, 63u, 64u, 4095u}) {
      // Chooses the shift so that the destination address equals at + distance modulo 4096,
      // wherever the vector was allocated. If base lies 16 bytes into a page, at is 10 and
      // distance is 1, the shift is (11 - 16) & 4095 = 4091, and 16 + 4091 = 4107 lies 11 bytes
      // into the next page. The unsigned wrap-around is harmless under the mask.
      const uint32_t shift = static_cast<uint32_t>((at + distance - base) & 4095);
      // From 100000 the read ends exactly at the file's 300000 bytes. The other reads are two
      // times 65536 plus 7, so their length is not a multiple of a page either.
      const uint32_t n = at == 100000u ? 200000u : 131072u + 7u;
      ASSERT_EQ(s->SETPOSITION(at), kResultOk);
      uint32_t got = 0;
      ASSERT_EQ(s->READ(back.data() + shift, n, &got), kResultOk);
      ASSERT_EQ(got, n);
      EXPECT_TRUE(std::equal(bytes.begin() + at, bytes.begin() + at + n, back.begin() + shift))
          << at << " " << distance;
    }
  }
  EXPECT_EQ(s->CLOSE(), kResultOk);
}

TEST_F(HostServicesTest, FileStreamOfAMissingFileFailsToOpen) {
  tavtest::TempDir dir;
  Ref<IZELSTREAM> s;
  // Creating the stream succeeds although the file does not exist. The failure only appears in
  // OPEN, and the stream then behaves like one that was never opened.
  ASSERT_EQ(host().newFileStream(dir.file("none.wav"), s), kResultOk);
  EXPECT_EQ(s->OPEN(kStreamOpenRead, 2), kResultFailed);
  uint8_t b = 0;
  uint32_t n = 0;
  EXPECT_EQ(s->READ(&b, 1, &n), kResultNotOpen);
}

// ---- Dictionaries ------------------------------------------------------------

TEST_F(HostServicesTest, DictionaryKeepsOrderTypesAndReplacedPlaces) {
  Ref<IZELDICT> d = dict();
  const int32_t longValue = -5;
  const uint8_t boolValue = 1;
  const ZELID ids[2] = {IID_IZELREADER, IID_IZELWRITER};
  const double doubleValue = 1.5;
  ASSERT_EQ(d->PUTVALUE(kValueString, "first", 0, "S"), kResultOk);
  uint32_t firstType = 0;
  const char* firstKey = nullptr;
  // Fetched while "S" is the only entry and kept across five more entries and the replacement of
  // its value, so the check further down shows that neither moves the key's text. The size is not
  // wanted here, and null is accepted for it.
  ASSERT_EQ(d->GETNTHKEY(0, &firstType, nullptr, &firstKey), kResultOk);
  ASSERT_EQ(d->PUTVALUE(kValueLong, &longValue, 4, "L"), kResultOk);
  ASSERT_EQ(d->PUTVALUE(kValueBool, &boolValue, 1, "B"), kResultOk);
  ASSERT_EQ(d->PUTVALUE(kValueId, &ids[0], 16, "I"), kResultOk);
  ASSERT_EQ(d->PUTVALUE(kValueIdList, ids, 32, "IL"), kResultOk);
  ASSERT_EQ(d->PUTVALUE(kValueDouble, &doubleValue, 8, "D"), kResultOk);
  // Replacing, even with another type, keeps the entry's place.
  ASSERT_EQ(d->PUTVALUE(kValueLong, &longValue, 4, "S"), kResultOk);

  struct Expect {
    const char* key;
    uint32_t type;
    uint32_t size;
  };
  // Seven puts give six entries. "S" was put again last, now as a long, yet it must still come
  // first and report the new type and size.
  const Expect expected[] = {{"S", kValueLong, 4},     {"L", kValueLong, 4},
                             {"B", kValueBool, 1},     {"I", kValueId, 16},
                             {"IL", kValueIdList, 32}, {"D", kValueDouble, 8}};
  uint32_t count = 0;
  ASSERT_EQ(d->COUNTKEYS(&count), kResultOk);
  ASSERT_EQ(count, 6u);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = 0, size = 0;
    const char* key = nullptr;
    ASSERT_EQ(d->GETNTHKEY(i, &type, &size, &key), kResultOk);
    EXPECT_STREQ(key, expected[i].key);
    EXPECT_EQ(type, expected[i].type);
    EXPECT_EQ(size, expected[i].size);
    // The lookup by key has to agree with the walk by index, so both ways of reaching an entry are
    // compared.
    uint32_t infoType = 0, infoSize = 0;
    EXPECT_EQ(d->GETVALUEINFO(&infoType, &infoSize, key), kResultOk);
    EXPECT_EQ(infoType, type);
    EXPECT_EQ(infoSize, size);
  }
  EXPECT_STREQ(firstKey, "S") << "a key pointer lives as long as its entry";
  uint32_t type = 0;
  const char* key = nullptr;
  // Valid indexes run from 0 to 5. Asking for one past the last fails, which a caller can use to
  // end a walk without COUNTKEYS.
  EXPECT_EQ(d->GETNTHKEY(6, &type, nullptr, &key), kResultFailed);

  ZELID idsBack[2] = {};
  EXPECT_EQ(d->GETVALUE(kValueIdList, idsBack, 32, "IL"), kResultOk);
  EXPECT_TRUE(idsBack[0] == IID_IZELREADER && idsBack[1] == IID_IZELWRITER);
  double doubleBack = 0;
  EXPECT_EQ(d->GETVALUE(kValueDouble, &doubleBack, 8, "D"), kResultOk);
  EXPECT_EQ(doubleBack, 1.5);
  int32_t longBack = 0;
  EXPECT_EQ(d->GETVALUE(kValueLong, &longBack, 4, "missing"), kResultFailed);
  // The entry exists but holds a long: GETVALUE does not convert between types.
  EXPECT_EQ(d->GETVALUE(kValueDouble, &doubleBack, 8, "L"), kResultFailed) << "wrong type";

  EXPECT_EQ(d->REMOVEKEY("L"), kResultOk);
  EXPECT_EQ(d->REMOVEKEY("L"), kResultFailed);
  EXPECT_EQ(d->CLEAR(), kResultOk);
  EXPECT_EQ(d->COUNTKEYS(&count), kResultOk);
  EXPECT_EQ(count, 0u);
}

TEST_F(HostServicesTest, DictionaryStrings) {
  Ref<IZELDICT> d = dict();
  // A size of 0 takes the string up to its NUL: 8 characters, reported as 9 bytes.
  ASSERT_EQ(d->PUTVALUE(kValueString, "AIFFAIFC", 0, "whole"), kResultOk);
  // A size other than 0 takes that many bytes, here "snd " with its space, and a NUL is added, so
  // 5 are reported.
  ASSERT_EQ(d->PUTVALUE(kValueString, "snd xyz", 4, "sized"), kResultOk);
  uint32_t type = 0, size = 0;
  EXPECT_EQ(d->GETVALUEINFO(&type, &size, "whole"), kResultOk);
  EXPECT_EQ(size, 9u) << "a string's size includes its NUL";
  EXPECT_EQ(d->GETVALUEINFO(nullptr, &size, "sized"), kResultOk);
  EXPECT_EQ(size, 5u) << "four bytes taken, then terminated";
  char text[16];
  EXPECT_EQ(d->GETVALUE(kValueString, text, sizeof text, "sized"), kResultOk);
  EXPECT_STREQ(text, "snd ");
  // Room for 4 characters and the NUL. The cut is not reported: the result is still kResultOk, so
  // a caller who needs the whole text has to compare with the size from GETVALUEINFO.
  char small[5];
  EXPECT_EQ(d->GETVALUE(kValueString, small, sizeof small, "whole"), kResultOk);
  EXPECT_STREQ(small, "AIFF") << "cut to fit and still terminated";
}

TEST_F(HostServicesTest, DictionaryHoldsInterfacesCounted) {
  Ref<IZELDICT> d = dict();
  {
    // The test's own reference ends with this block. From then on only the entry in d keeps the
    // inner dictionary alive.
    Ref<IZELDICT> inner = dict();
    // An interface is stored by passing the address of a variable holding the pointer, so the
    // pointer needs a variable of its own.
    IZELDICT* raw = inner.get();
    ASSERT_EQ(d->PUTVALUE(kValueInterface, &raw, kInterfaceValueSize, "inner"), kResultOk);
  }
  EXPECT_EQ(host().counters().dicts, 2) << "the stored dictionary lives on";
  // GETVALUE lends the pointer and adds no reference: back is never released, yet the inner
  // dictionary disappears when its entry is replaced. From that moment until it is fetched again,
  // back must not be used.
  IZELDICT* back = nullptr;
  ASSERT_EQ(d->GETVALUE(kValueInterface, &back, kInterfaceValueSize, "inner"), kResultOk);
  ASSERT_NE(back, nullptr);
  // Replacing releases the old value.
  IZELDICT* sub = nullptr;
  // sub is borrowed as well: the new dictionary belongs to the entry "inner". The count stays at 2
  // because the old value goes as the new one arrives.
  ASSERT_EQ(d->NEWSUBDICT(&sub, "inner"), kResultOk);
  EXPECT_EQ(host().counters().dicts, 2);
  ASSERT_EQ(d->GETVALUE(kValueInterface, &back, kInterfaceValueSize, "inner"), kResultOk);
  EXPECT_EQ(back, sub);
  IZELDICT* subsub = nullptr;
  ASSERT_EQ(sub->NEWSUBDICT(&subsub, "deeper"), kResultOk);
  // d, sub and subsub. Removing "inner" ends the last two together, after which both pointers are
  // dead until sub is assigned again.
  EXPECT_EQ(host().counters().dicts, 3);
  EXPECT_EQ(d->REMOVEKEY("inner"), kResultOk);
  EXPECT_EQ(host().counters().dicts, 1) << "removing releases the whole subtree";
  ASSERT_EQ(d->NEWSUBDICT(&sub, "again"), kResultOk);
  d.reset();
  EXPECT_EQ(host().counters().dicts, 0) << "destroying releases what it holds";
}

// ---- Block memory ---------------------------------------------------------------

TEST_F(HostServicesTest, BlockMemoryHandlesLocksAndLimit) {
  Ref<IZELBLOCKMEMORY> memory = blockMemory();
  // 0 is the handle that stands for failure, so an empty block cannot be made.
  EXPECT_EQ(memory->NEWBLOCK(0), 0u);
  const uint32_t big = memory->NEWBLOCK(200000);
  const uint32_t small = memory->NEWBLOCK(16);
  ASSERT_NE(big, 0u);
  ASSERT_NE(small, 0u);
  EXPECT_NE(big, small);
  EXPECT_EQ(memory->GETBLOCKSIZE(big), 200000u);
  EXPECT_EQ(host().counters().blocks, 2);

  auto* first = static_cast<uint8_t*>(memory->LOCKBLOCK(big));
  ASSERT_NE(first, nullptr);
  // Writing the last byte shows that the whole size is usable. The same byte is later read through
  // a second block-memory object.
  first[199999] = 0x5A;
  EXPECT_EQ(memory->LOCKBLOCK(big), first) << "nested locks keep the address";
  EXPECT_EQ(memory->GETLOCKCOUNT(big), 2u);
  EXPECT_EQ(memory->UNLOCKBLOCK(big), kResultOk);
  EXPECT_EQ(memory->UNLOCKBLOCK(big), kResultOk);
  // Two locks allow two unlocks. The third must fail and not push the count below zero.
  EXPECT_EQ(memory->UNLOCKBLOCK(big), kResultFailed);

  // Blocks belong to the host: another block-memory object reaches them.
  Ref<IZELBLOCKMEMORY> other = blockMemory();
  auto* again = static_cast<uint8_t*>(other->LOCKBLOCK(big));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again[199999], 0x5A);
  EXPECT_EQ(other->UNLOCKBLOCK(big), kResultOk);
  EXPECT_EQ(other->FREEBLOCK(big), kResultOk);
  EXPECT_EQ(memory->FREEBLOCK(big), kResultFailed) << "a freed handle is stale";
  EXPECT_EQ(memory->LOCKBLOCK(big), nullptr);

  // The limit is inclusive and applies to each block, not to the sum: 4097 bytes are refused,
  // while 4096 are granted although the 16 bytes of small are still in use.
  host().setBlockLimit(4096);
  EXPECT_EQ(memory->NEWBLOCK(4097), 0u);
  const uint32_t atLimit = memory->NEWBLOCK(4096);
  EXPECT_NE(atLimit, 0u);
  EXPECT_EQ(memory->FREEBLOCK(atLimit), kResultOk);
  EXPECT_EQ(memory->FREEBLOCK(small), kResultOk);
}

// Resizes across the size from which blocks are large (page-aligned, from the
// thread's cache) keep the bytes and the alignment of large blocks.
TEST_F(HostServicesTest, BlockMemoryResizesKeepBytesAcrossTheLargeSize) {
  Ref<IZELBLOCKMEMORY> memory = blockMemory();
  constexpr uint32_t kLarge = tavplatform::kLargeBlockFrom;
  // The first step resizes 100 to 100. The others then go from small to large, grow and shrink
  // within the large sizes, drop just below the border, jump back over it and end tiny.
  const uint32_t steps[] = {100, kLarge + 1, 3 * kLarge, 2 * kLarge + 7, kLarge - 1, 5 * kLarge, 8};
  const uint32_t handle = memory->NEWBLOCK(steps[0]);
  ASSERT_NE(handle, 0u);
  uint32_t size = steps[0];
  // The size is part of each byte's value, so a later check must recompute the bytes with the size
  // that was current when they were filled. The block is locked only while it is written, because
  // the resize that follows may move it.
  auto fill = [&](uint32_t n) {
    auto* p = static_cast<uint8_t*>(memory->LOCKBLOCK(handle));
    for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 7 + n);
    memory->UNLOCKBLOCK(handle);
  };
  fill(size);
  for (const uint32_t next : steps) {
    const uint32_t filled = size;
    ASSERT_EQ(memory->SETBLOCKSIZE(handle, next), kResultOk) << next;
    EXPECT_EQ(memory->GETBLOCKSIZE(handle), next);
    // Locked anew after each resize, since an address from before it may no longer be valid.
    auto* p = static_cast<uint8_t*>(memory->LOCKBLOCK(handle));
    ASSERT_NE(p, nullptr);
    if (next >= kLarge) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u) << next;
    }
    // Only the shorter of the two sizes has known content: after 100 grows to kLarge + 1, the
    // first 100 bytes are compared and the new tail is not.
    const uint32_t kept = filled < next ? filled : next;
    // Counts the differences and checks the sum once, so one broken resize gives one message and
    // not thousands.
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < kept; ++i) wrong += p[i] != static_cast<uint8_t>(i * 7 + filled);
    EXPECT_EQ(wrong, 0u) << filled << " -> " << next;
    memory->UNLOCKBLOCK(handle);
    // Fills the grown part too, so the next round again starts with known bytes over the full
    // size.
    fill(next);
    size = next;
  }
  EXPECT_EQ(memory->FREEBLOCK(handle), kResultOk);
}

// A large block given back is taken again by its own thread (each worker of
// a batch reuses its buffers) and never by another, which holds no lock.
TEST(LargeBlocks, ReusedByTheirThreadOnly) {
  // The order of takes and gives matters throughout this test, as each expectation depends on what
  // this thread has given back so far.
  void* block = tavplatform::takeLargeBlock(300000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u);
  EXPECT_GE(tavplatform::largeBlockCapacity(block), 300000u);
  tavplatform::giveLargeBlock(block);
  void* elsewhere = nullptr;
  // The other thread gives its block back itself, before it ends. Afterwards elsewhere is only
  // compared as an address and no longer points to memory this test may touch.
  std::thread([&] {
    elsewhere = tavplatform::takeLargeBlock(300000);
    tavplatform::giveLargeBlock(elsewhere);
  }).join();
  EXPECT_NE(elsewhere, block);
  void* again = tavplatform::takeLargeBlock(290000);
  EXPECT_EQ(again, block) << "a block of nearly the size is reused";
  // The first block is in use under the name again, so this request must be met from somewhere
  // else.
  void* twice = tavplatform::takeLargeBlock(100000);
  EXPECT_NE(twice, block) << "a taken block is not handed out twice";
  tavplatform::giveLargeBlock(twice);
  tavplatform::giveLargeBlock(again);
  // The first block is free again but holds at least 300000 bytes, more than twice the 100000
  // asked for, so it is passed over and a small request does not tie up a big block.
  void* smaller = tavplatform::takeLargeBlock(100000);
  EXPECT_NE(smaller, block) << "nor one of over twice the size";
  tavplatform::giveLargeBlock(smaller);
  // What malloc made (the host allocator's small blocks) is freed.
  tavplatform::giveLargeBlock(std::malloc(200000));
  // Null is accepted, as with free(), so callers need no check of their own.
  tavplatform::giveLargeBlock(nullptr);
}

// ---- Format names and data services -----------------------------------------

TEST_F(HostServicesTest, FormatNumbersAreStable) {
  // A name gets one number for as long as the host keeps it: asking twice gives the same number,
  // while another name gets a different one.
  Ref<IZELFORMATNAMES> names = service<IZELFORMATNAMES>(IID_IZELFORMATNAMES);
  ZELFORMATREQUEST wave{}, aiff{}, waveAgain{};
  ASSERT_EQ(names->GETFORMATNUMBER("kZelCfFormat_WAVE", &wave), kResultOk);
  ASSERT_EQ(names->GETFORMATNUMBER("kZelCfFormat_AIFF", &aiff), kResultOk);
  ASSERT_EQ(names->GETFORMATNUMBER("kZelCfFormat_WAVE", &waveAgain), kResultOk);
  EXPECT_GE(wave.formatNumber, 0xC000);
  EXPECT_NE(wave.formatNumber, aiff.formatNumber);
  EXPECT_EQ(wave.formatNumber, waveAgain.formatNumber);

  // The services object answers all three of its interfaces.
  Ref<IZELDATASERVICES> data;
  ASSERT_EQ(names->QUERYINTERFACE(&IID_IZELDATASERVICES, data.putVoid()), kResultOk);
  Ref<IZELDICTSERVICES> dicts;
  ASSERT_EQ(data->QUERYINTERFACE(&IID_IZELDICTSERVICES, dicts.putVoid()), kResultOk);
  Ref<IZELSTREAM> none;
  EXPECT_EQ(data->QUERYINTERFACE(&IID_IZELSTREAM, none.putVoid()), kResultNoInterface);
  char text[32];
  // The way back from number to name, asked through another interface than the one that gave out
  // the number.
  EXPECT_EQ(data->GETFORMATNAME(aiff.formatNumber, text, sizeof text), kResultOk);
  EXPECT_STREQ(text, "kZelCfFormat_AIFF");
}

TEST_F(HostServicesTest, DataStreamsOverDataObjects) {
  Ref<IZELDATASERVICES> data = service<IZELDATASERVICES>(IID_IZELDATASERVICES);
  Ref<IZELFORMATNAMES> names;
  ASSERT_EQ(data->QUERYINTERFACE(&IID_IZELFORMATNAMES, names.putVoid()), kResultOk);
  ZELFORMATREQUEST request{0, nullptr, 1, -1, 0x7FFFFFFF};
  // Writes the number into the request, which is then passed on whole to GETDATASTREAM. Without
  // this step the request would still carry format 0.
  ASSERT_EQ(names->GETFORMATNUMBER("kZelCfFormat_WAVE", &request), kResultOk);

  tavtest::TempDir dir;
  const std::vector<uint8_t> bytes = pattern(1000);
  tavtest::writeFile(dir.file("in.bin"), bytes);
  Ref<IZELDATAOBJECT> fileObject, memoryObject;
  ASSERT_EQ(host().newFileDataObject(dir.file("in.bin"), fileObject), kResultOk);
  ASSERT_EQ(host().newMemoryDataObject(bytes.data(), 1000, memoryObject), kResultOk);
  // Plain borrowed pointers. The two Refs declared above keep the objects alive for the whole
  // loop.
  for (IZELDATAOBJECT* object : {fileObject.get(), memoryObject.get()}) {
    uint32_t size = 0;
    EXPECT_EQ(data->GETDATASIZE(object, &size), kResultOk);
    EXPECT_EQ(size, 1000u);
    Ref<IZELSTREAM> s;
    ASSERT_EQ(data->GETDATASTREAM(object, &request, s.put()), kResultOk);
    std::vector<uint8_t> back(1000);
    uint32_t n = 0;
    EXPECT_EQ(s->READ(back.data(), 1000, &n), kResultNotOpen) << "the stream comes closed";
    ASSERT_EQ(s->OPEN(kStreamOpenRead, 2), kResultOk);
    EXPECT_EQ(s->READ(back.data(), 1000, &n), kResultOk);
    EXPECT_EQ(back, bytes);
  }
  Ref<IZELSTREAM> s;
  EXPECT_EQ(data->GETDATASTREAM(nullptr, &request, s.put()), kResultFailed);
  ZELFORMATREQUEST unknown = request;
  // Differs from the number the data object answers to. The cast is needed because adding to a
  // 16-bit value gives an int.
  unknown.formatNumber = static_cast<uint16_t>(request.formatNumber + 100);
  EXPECT_EQ(data->GETDATASTREAM(fileObject.get(), &unknown, s.put()), kResultFailed);
  // Both failed calls must leave the Ref empty, so a caller may test it and not only the result.
  EXPECT_FALSE(s);
}

// Spans of memory and of files read as their bytes laid end to end, by
// reads that fall inside one span, cross several, or go past the buffer;
// a file that got shorter fails the read instead of giving other bytes.
TEST_F(HostServicesTest, SpansReadAsTheirBytesLaidEndToEnd) {
  tavtest::TempDir dir;
  const std::vector<uint8_t> a = pattern(90000, 3), b = pattern(200000, 5);
  tavtest::writeFile(dir.file("a"), a);
  tavtest::writeFile(dir.file("b"), b);
  std::string error;
  const auto fileA = tavplatform::ReadFile::open(dir.file("a"), &error);
  const auto fileB = tavplatform::ReadFile::open(dir.file("b"), &error);
  ASSERT_TRUE(fileA && fileB) << error;
  auto head = std::make_shared<const std::vector<uint8_t>>(pattern(100, 9));
  // A span is either a stretch of a file, with an offset, or a pointer into memory, and both carry
  // a length. The memory spans also pass head itself next to the pointer into it. Two spans use
  // the same buffer, the 3-byte one starting at its byte 10.
  auto spans = std::make_shared<tavplatform::Spans>(tavplatform::Spans{
      {nullptr, 0, head->data(), head, head->size()},
      {fileA, 50, nullptr, nullptr, 70000},
      {nullptr, 0, head->data() + 10, head, 3},
      {fileB, 0, nullptr, nullptr, b.size()},
  });
  // The expected stream, built by plain copying in span order: 100 + 70000 + 3 + 200000 = 270103
  // bytes. The 3-byte span in the middle makes a read that goes from one file to the other cross
  // three spans.
  std::vector<uint8_t> model(head->begin(), head->end());
  model.insert(model.end(), a.begin() + 50, a.begin() + 70050);
  model.insert(model.end(), head->begin() + 10, head->begin() + 13);
  model.insert(model.end(), b.begin(), b.end());

  Ref<IZELDATASERVICES> data = service<IZELDATASERVICES>(IID_IZELDATASERVICES);
  Ref<IZELFORMATNAMES> names;
  ASSERT_EQ(data->QUERYINTERFACE(&IID_IZELFORMATNAMES, names.putVoid()), kResultOk);
  ZELFORMATREQUEST request{0, nullptr, 1, -1, 0x7FFFFFFF};
  ASSERT_EQ(names->GETFORMATNUMBER("kZelCfFormat_WAVE", &request), kResultOk);
  Ref<IZELDATAOBJECT> object;
  ASSERT_EQ(host().newSpansDataObject(spans, object), kResultOk);
  uint32_t size = 0;
  EXPECT_EQ(data->GETDATASIZE(object.get(), &size), kResultOk);
  EXPECT_EQ(size, model.size());
  Ref<IZELSTREAM> s;
  ASSERT_EQ(data->GETDATASTREAM(object.get(), &request, s.put()), kResultOk);
  EXPECT_EQ(s->OPEN(kStreamOpenWrite, 0), kResultFailed) << "spans are only read";
  ASSERT_EQ(s->OPEN(kStreamOpenRead, 0), kResultOk);

  std::mt19937 random(11);
  // The largest request exceeds the 270103 bytes in total, so even a read from the start can come
  // back short.
  const uint32_t sizes[] = {1, 3, 97, 4096, 65535, 65536, 70000, 300000};
  std::vector<uint8_t> buf(300000);
  uint32_t position = 0;
  for (int i = 0; i < 300; ++i) {
    // Seeks in about one step of four. Otherwise reads follow each other directly, so a read also
    // starts where the last one stopped inside a span. Once at the end, reads keep reporting it
    // until the next seek.
    if (random() % 4 == 0) {
      position = static_cast<uint32_t>(random() % (model.size() + 1));
      ASSERT_EQ(s->SETPOSITION(position), kResultOk);
    }
    const uint32_t want = sizes[random() % 8];
    uint32_t n = 0;
    const ZELRESULT r = s->READ(buf.data(), want, &n);
    ASSERT_EQ(r, position >= model.size() ? kResultEndOfStream : kResultOk) << i;
    ASSERT_EQ(n, std::min<size_t>(want, model.size() - position)) << i;
    if (n != 0) {
      ASSERT_EQ(std::memcmp(buf.data(), model.data() + position, n), 0) << i;
    }
    position += n;
  }

  // Cuts the second file under its open span. The seek below goes to 270103 - 5000 = 265103, and
  // as that file starts at 70103, this is its byte 195000, far behind the 1000 bytes left.
  ASSERT_EQ(::truncate(dir.file("b").c_str(), 1000), 0);
  ASSERT_EQ(s->CLOSE(), kResultOk);
  ASSERT_EQ(s->OPEN(kStreamOpenRead, 0), kResultOk);
  ASSERT_EQ(s->SETPOSITION(static_cast<uint32_t>(model.size() - 5000)), kResultOk);
  uint32_t n = 0;
  EXPECT_EQ(s->READ(buf.data(), 100, &n), kResultFailed);
  EXPECT_EQ(n, 0u);
  // A POSIX read past the end of a file returns 0 bytes and sets no error. The stream has to
  // report EIO for it, so that a shortened file is not mistaken for the normal end of the data.
  EXPECT_EQ(Host::streamError(s.get()), EIO);
}

TEST_F(HostServicesTest, MediumStreams) {
  Ref<IZELDATASERVICES> data = service<IZELDATASERVICES>(IID_IZELDATASERVICES);
  tavtest::TempDir dir;
  const std::string path = dir.file("out.bin");
  tavtest::writeFile(path, pattern(100));
  // The kind decides which field counts: the path for kMediumFile, the stream pointer for
  // kMediumStream. The path is a plain pointer into the string, which must outlive the medium.
  ZELSTORAGEMEDIUM file{kMediumFile, path.c_str(), nullptr};
  Ref<IZELSTREAM> s;
  ASSERT_EQ(data->GETMEDIUMSTREAM(&file, s.put()), kResultOk);
  ASSERT_EQ(s->OPEN(kStreamOpenWrite, 0), kResultOk);
  EXPECT_EQ(s->WRITE("ab", 2, nullptr), kResultOk);
  EXPECT_EQ(s->CLOSE(), kResultOk);
  EXPECT_EQ(tavtest::readFile(path), (std::vector<uint8_t>{'a', 'b'})) << "written anew";

  Ref<IZELSTREAM> memory;
  ASSERT_EQ(host().newMemoryStream(memory), kResultOk);
  ZELSTORAGEMEDIUM given{kMediumStream, nullptr, memory.get()};
  ASSERT_EQ(data->GETMEDIUMSTREAM(&given, s.put()), kResultOk);
  // A medium that already holds a stream gives back that very object, neither a copy nor a
  // wrapper, so position and open state are shared with its owner.
  EXPECT_EQ(s.get(), memory.get());
  ZELSTORAGEMEDIUM bad{99, nullptr, nullptr};
  EXPECT_EQ(data->GETMEDIUMSTREAM(&bad, s.put()), kResultFailed);
}

// ---- Registry -----------------------------------------------------------------

ZELRESULT collect(IZELDICT*, const ZELID* classId, const ZELID* iid, void* context) {
  // The context is the pointer given to ENUMENTRIES, passed along untyped, so the cast must match
  // the vector used there.
  auto* seen = static_cast<std::vector<std::string>*>(context);
  seen->push_back(tavplatform::idName(*classId) + "/" + tavplatform::idName(*iid));
  return kResultOk;
}

// Counts its calls in the context and stops at the second. The result code is only a recognisable
// nonzero value, which ENUMENTRIES must hand back unchanged.
ZELRESULT stopAtSecond(IZELDICT*, const ZELID*, const ZELID*, void* context) {
  return ++*static_cast<int*>(context) == 2 ? kResultCannotInflate : kResultOk;
}

TEST_F(HostServicesTest, RegistryKeepsEntriesInOrder) {
  Ref<IZELCACHE> cache;
  ASSERT_EQ(host().registry(cache), kResultOk);
  // The first two share a class and differ in the interface, so an entry is identified by the pair
  // and not by the class alone.
  const ZELID pairs[][2] = {{CLSID_WAVE, IID_IZELAGENT},
                            {CLSID_WAVE, IID_IZELREADER},
                            {CLSID_ADPCM, IID_IZELSOUNDDECOMPRESS}};
  for (const auto& pair : pairs) {
    // Borrowed from the registry: the test writes to it but does not release it.
    IZELDICT* entry = nullptr;
    ASSERT_EQ(cache->ADDENTRY(host().registryDict(), &pair[0], &pair[1], &entry), kResultOk);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->PUTVALUE(kValueString, "x", 0, "Name"), kResultOk);
  }
  EXPECT_EQ(host().counters().dicts, 0) << "registry dictionaries are the host's";
  uint32_t count = 0;
  EXPECT_EQ(cache->COUNTENTRIES(&count), kResultOk);
  EXPECT_EQ(count, 3u);
  std::vector<std::string> seen;
  EXPECT_EQ(cache->ENUMENTRIES(collect, &seen), kResultOk);
  EXPECT_EQ(seen, (std::vector<std::string>{"WAVE/IZELAGENT", "WAVE/IZELREADER",
                                            "ADPCM/IZELSOUNDDECOMPRESS"}));
  int calls = 0;
  // With three entries, a walk that ignored the result would make 3 calls and return kResultOk.
  EXPECT_EQ(cache->ENUMENTRIES(stopAtSecond, &calls), kResultCannotInflate);
  EXPECT_EQ(calls, 2) << "the walk stops at the first nonzero result";

  IZELDICT* found = nullptr;
  EXPECT_EQ(cache->FINDENTRY(&CLSID_WAVE, &IID_IZELREADER, &found), kResultOk);
  EXPECT_NE(found, nullptr);
  EXPECT_EQ(cache->REMOVEENTRY(&CLSID_WAVE, &IID_IZELREADER), kResultOk);
  EXPECT_EQ(cache->FINDENTRY(&CLSID_WAVE, &IID_IZELREADER, &found), kResultFailed);
  EXPECT_EQ(cache->COUNTENTRIES(&count), kResultOk);
  EXPECT_EQ(count, 2u);
}

TEST_F(HostServicesTest, RegistryCanBeAbsent) {
  host().setRegistryAvailable(false);
  EXPECT_EQ(host().services()->GETREGISTRY(), nullptr);
  Ref<IZELCACHE> cache;
  EXPECT_NE(host().registry(cache), kResultOk);
  host().setRegistryAvailable(true);
  // A plain pointer does not release itself, so the counted reference has to be given back by the
  // RELEASE below. While it is held, the host counts one object.
  IZELCACHE* raw = host().services()->GETREGISTRY();
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(host().counters().objects, 1) << "GETREGISTRY gives a counted reference";
  raw->RELEASE();
}

// ---- Fault injection and counters -------------------------------------------------

TEST_F(HostServicesTest, InjectedFaultFiresExactlyOnce) {
  Ref<IZELDICT> d = dict();
  const int32_t v = 1;
  // Arms the second dictionary put from here on. "a" is put 1 and succeeds, "b" is put 2 and
  // fails, "c" is put 3 and succeeds again. calls() then gives 3 because the COUNTKEYS in between
  // is of another kind.
  host().faults().arm(2, static_cast<uint32_t>(Call::DictPut));
  EXPECT_EQ(d->PUTVALUE(kValueLong, &v, 4, "a"), kResultOk);
  uint32_t count = 0;
  EXPECT_EQ(d->COUNTKEYS(&count), kResultOk) << "other kinds are not counted";
  EXPECT_EQ(d->PUTVALUE(kValueLong, &v, 4, "b"), kResultInjectedFault);
  EXPECT_TRUE(host().faults().fired());
  EXPECT_EQ(d->PUTVALUE(kValueLong, &v, 4, "c"), kResultOk);
  EXPECT_EQ(host().faults().calls(), 3u);
  EXPECT_EQ(d->COUNTKEYS(&count), kResultOk);
  EXPECT_EQ(count, 2u) << "the failed put left nothing behind";

  // Arming again starts a new count, so the very next allocation fails. It shows up as a null
  // pointer, since ALLOCATE has no result code, and it is not counted: after the second call one
  // allocation is alive.
  host().faults().arm(1, static_cast<uint32_t>(Call::Allocate));
  EXPECT_EQ(host().allocator()->ALLOCATE(8), nullptr);
  void* block = host().allocator()->ALLOCATE(8);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(host().counters().allocations, 1);
  host().allocator()->FREE(block);

  Ref<IZELBLOCKMEMORY> memory;
  host().faults().arm(1, static_cast<uint32_t>(Call::BlockMemory));
  EXPECT_EQ(host().services()->QUERYINTERFACE(&IID_IZELBLOCKMEMORY, memory.putVoid()),
            kResultInjectedFault);
  EXPECT_FALSE(memory);
  host().faults().disarm();
}

// A sweep arms every call of a little job in turn: each failure is clean.
TEST_F(HostServicesTest, FaultSweepLeavesNothingAlive) {
  const std::vector<uint8_t> bytes = pattern(300);
  // Has no end condition of its own. Run nth fails at the nth host call, and once nth is greater
  // than the number of calls in the job, the fault does not fire and the loop ends.
  for (uint64_t nth = 1;; ++nth) {
    host().faults().arm(nth);
    // Holds the outcome of the chain below. Each step assigns it, and || stops at the first
    // nonzero value, so nothing after a failed call runs. This works because kResultOk is 0.
    ZELRESULT result = kResultOk;
    {
      // Declared in an inner block so that their destructors have released everything before the
      // counters are checked, also when the chain stopped halfway.
      Ref<IZELDATASERVICES> data;
      Ref<IZELFORMATNAMES> names;
      Ref<IZELDATAOBJECT> object;
      Ref<IZELSTREAM> s;
      Ref<IZELDICT> d;
      ZELFORMATREQUEST request{};
      uint8_t buf[300];
      uint32_t n = 0;
      (result = host().newInstance(CLSID_HOSTSERVICES, IID_IZELDATASERVICES, data.putVoid())) ||
          (result = data->QUERYINTERFACE(&IID_IZELFORMATNAMES, names.putVoid())) ||
          (result = names->GETFORMATNUMBER("x", &request)) ||
          (result = host().newMemoryDataObject(bytes.data(), 300, object)) ||
          (result = data->GETDATASTREAM(object.get(), &request, s.put())) ||
          (result = s->OPEN(kStreamOpenRead, 2)) || (result = s->READ(buf, 300, &n)) ||
          (result = s->CLOSE()) || (result = host().newDict(d)) ||
          (result = d->PUTVALUE(kValueString, "v", 0, "k"));
    }
    EXPECT_TRUE(host().counters().allZero()) << nth << ": " << host().counters().describe();
    if (!host().faults().fired()) {
      EXPECT_EQ(result, kResultOk);
      // Guards against a sweep that proves nothing: if no calls were counted, the first run would
      // already end the loop. Here at least five runs must have failed.
      EXPECT_GT(nth, 5u);
      break;
    }
    // The job must see the injected result itself, not another code that some step turned it into.
    EXPECT_EQ(result, kResultInjectedFault) << nth;
  }
  host().faults().disarm();
}

// ---- Instances of module classes -------------------------------------------------

TEST_F(HostServicesTest, InstanceLivesWhileItsObjectsDo) {
  Ref<IZELREGISTER> registrar;
  ASSERT_EQ(host().create(CLSID_WAVE, IID_IZELREGISTER, registrar), kResultOk);
  EXPECT_EQ(host().counters().instances, 1);
  // Each QUERYINTERFACE builds a new object of the same instance.
  Ref<IZELAGENT> first, second;
  ASSERT_EQ(registrar->QUERYINTERFACE(&IID_IZELAGENT, first.putVoid()), kResultOk);
  ASSERT_EQ(registrar->QUERYINTERFACE(&IID_IZELAGENT, second.putVoid()), kResultOk);
  EXPECT_NE(first.get(), second.get());
  Ref<IZELSOUNDDECOMPRESS> none;
  EXPECT_EQ(registrar->QUERYINTERFACE(&IID_IZELSOUNDDECOMPRESS, none.putVoid()),
            kResultNoInterface);
  EXPECT_FALSE(none);
  // Releasing the object the others were obtained from must not end the instance. Of the three
  // objects second is the last, and the count falls to 0 only with it.
  registrar.reset();
  first.reset();
  EXPECT_EQ(host().counters().instances, 1) << "one object still holds the instance";
  second.reset();
  EXPECT_EQ(host().counters().instances, 0);
}

TEST_F(HostServicesTest, FailedNewInstanceLeavesNothing) {
  Ref<IZELUNKNOWN> object;
  // The class is found but does not offer this interface. The next line passes an interface id as
  // the class id, so there the class itself is unknown and the result differs.
  EXPECT_EQ(host().create(CLSID_IMA4, IID_IZELREADER, object), kResultNoInterface);
  EXPECT_EQ(host().create(IID_IZELDICT, IID_IZELREGISTER, object), kResultNoClass);
  host().faults().arm(1, static_cast<uint32_t>(Call::NewInstance));
  EXPECT_EQ(host().create(CLSID_WAVE, IID_IZELAGENT, object), kResultInjectedFault);
  // The same creation as before, but the fault now hits the allocation inside it. The allocator
  // can only return null, so the caller sees kResultOutOfMemory and not the injected result.
  host().faults().arm(1, static_cast<uint32_t>(Call::Allocate));
  EXPECT_EQ(host().create(CLSID_WAVE, IID_IZELAGENT, object), kResultOutOfMemory);
  host().faults().disarm();
  EXPECT_FALSE(object);
  EXPECT_EQ(host().counters().instances, 0);
}

// Hosts share one module across threads: each keeps its own state.
TEST(Hosts, RunInParallelOnOneModule) {
  std::string error;
  tavplatform::Module* module = tavtest::tryModule(&error);
  ASSERT_NE(module, nullptr) << error;
  std::vector<std::thread> threads;
  // Integers and not bool: each thread writes its own element without a lock, which the packed
  // bits of vector<bool> would not allow.
  std::vector<int> clean(4, 0);
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop changes it while threads run. The vector is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([module, &clean, t] {
      Host host(*module);
      bool ok = true;
      for (int i = 0; i < 500 && ok; ++i) {
        // Both are released at the end of each round, the dictionary first. It holds a reference
        // to registrar too, so the instance ends only when the entry and the Ref are both gone.
        Ref<IZELREGISTER> registrar;
        Ref<IZELDICT> d;
        ok = host.create(CLSID_WAVE, IID_IZELREGISTER, registrar) == kResultOk &&
             host.newDict(d) == kResultOk &&
             d->PUTVALUE(kValueInterface, &registrar, kInterfaceValueSize, "r") == kResultOk;
      }
      // Read after the last round and while this thread's host still exists. A failed step leaves
      // ok false and ended the loop early.
      clean[t] = ok && host.counters().allZero();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clean, std::vector<int>(4, 1));
  // The threads have been joined and their hosts destroyed, so nothing created in the 2000 rounds
  // may still keep the module in use.
  EXPECT_EQ(module->canUnloadNow(), kResultOk);
}

TEST(ResultNames, NamesAndReasons) {
  EXPECT_STREQ(tavplatform::resultName(kResultEndOfStream), "kResultEndOfStream");
  EXPECT_STREQ(tavplatform::resultName(kResultInjectedFault), "kResultInjectedFault");
  // A code without a name is shown as hexadecimal text, so a message can always print something
  // useful.
  EXPECT_STREQ(tavplatform::resultName(0x12345678), "0x12345678");
  EXPECT_STREQ(tavplatform::resultReason(kResultEndOfStream),
               "the data ends before the header says");
  EXPECT_EQ(tavplatform::idName(IID_IZELREADER), "IZELREADER");
  EXPECT_EQ(tavplatform::idName(CLSID_WAVE), "WAVE");
  // An id without a known name falls back to its digits in groups, as the null id shows.
  EXPECT_EQ(tavplatform::idName(kNullId), "00000000-0000-0000-0000-000000000000");
}

}  // namespace
