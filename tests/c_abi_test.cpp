// The C declarations of the ABI against the C++ ones: records field by field,
// every operation's signature (at compile time) and its slot (the offset of
// its pointer in the C table equals its place in the C++ table).
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "tavsound/tavsound.h"

// The C headers once more, in a namespace of their own. The C++ headers took
// the records (and so the guards) of c/types.h and c/results.h.
#undef TAVSOUND_C_TYPES_H
#undef TAVSOUND_C_RESULTS_H
namespace cabi {
extern "C" {
#include "tavsound/c/tavsound.h"
}
}  // namespace cabi

namespace {

// The C++ type a C declaration stands for.
template <class T>
struct Cpp {
  using type = T;
};
// The C++ type for T with its wrappers taken off one layer at a time. A type with no mapping comes
// back as itself, so plain integers and void need no row.
template <class T>
using CppOf = typename Cpp<T>::type;
// Maps the pointee and puts the pointer back, so a pointer to a pointer recurses twice. For const
// cabi::ZELID* this strips the pointer, the const specialization strips the const, MAP turns the
// record into ::ZELID, and the result is const ::ZELID*.
template <class T>
struct Cpp<T*> {
  using type = CppOf<T>*;
};
// Without this a const record would fall to the primary template and keep its cabi type, since MAP
// specializes only the unqualified name.
template <class T>
struct Cpp<const T> {
  using type = const CppOf<T>;
};
// More specialized than the plain pointer case, so it wins for callbacks and maps the result and
// each parameter separately. As a mere pointer, the function type would reach the primary template
// and its cabi parameters would stay unmapped.
template <class R, class... A>
struct Cpp<R (*)(A...)> {
  using type = CppOf<R> (*)(CppOf<A>...);
};
// Ties a record or interface of namespace cabi to the global one of the same name. Both must be
// declared, and the row must come before the first use of CppOf on that type, because a
// specialization may not follow its own implicit instantiation.
#define MAP(T)          \
  template <>           \
  struct Cpp<cabi::T> { \
    using type = ::T;   \
  };
// A type without a row here stays a cabi type, so every signature or field that mentions it fails
// its comparison with the C++ side.
MAP(ZELID)
MAP(ZELSOUNDFORMAT)
MAP(CLASSINFOENTRY)
MAP(ZELFORMATREQUEST)
MAP(ZELSTORAGEMEDIUM)
MAP(TAVANCHORBOUNDS)
MAP(ZELHOSTHEADER)
MAP(IZELUNKNOWN)
MAP(IZELHOST)
MAP(IZELALLOCATOR)
MAP(IZELBLOCKMEMORY)
MAP(IZELDICTSERVICES)
MAP(IZELFORMATNAMES)
MAP(IZELDATASERVICES)
MAP(IZELCACHE)
MAP(IZELDICT)
MAP(IZELSTREAM)
MAP(IZELDATAOBJECT)
MAP(IZELRECEPTOR)
MAP(IZELRECEPTORSOUND)
MAP(IZELRECEPTORSOUNDBUFFER)
MAP(IZELRECEPTORSOUNDSTREAM)
MAP(IZELRECEPTORANCHOR)
MAP(IZELREGISTER)
MAP(IZELAGENT)
MAP(IZELSOUNDSTREAM)
MAP(IZELREADER)
MAP(IZELWRITER)
MAP(IZELCONTAINERHOLDS)
MAP(IDECOMPSERVICES)
MAP(IZELSOUNDDECOMPRESS)
MAP(IZELSOUNDCOMPRESS)
#undef MAP

// A C slot R (*)(I* self, A...) declares the C++ operation R (I::*)(A...).
template <class Iface, class Member, class Slot>
struct SameOperation : std::false_type {};
// R and the parameters are those of the C++ operation, CR and CA those of the C slot after its
// self pointer. C may be a base of Iface, because the address of an inherited operation has the
// base's member type. Putting the parameters in tuples compares their number, order and types at
// once. Member types that do not fit this pattern, such as const operations, fall to the false
// primary template.
template <class Iface, class R, class C, class... A, class CR, class Self, class... CA>
struct SameOperation<Iface, R (C::*)(A...), CR (*)(Self*, CA...)>
    : std::bool_constant<std::is_same_v<R, CppOf<CR>> && std::is_same_v<CppOf<Self>, Iface> &&
                         std::is_base_of_v<C, Iface> &&
                         std::is_same_v<std::tuple<A...>, std::tuple<CppOf<CA>...>>> {};

// The byte offset of a virtual operation in its table, from the Itanium
// C++ ABI's pointer to a virtual member: (offset + 1, adjustment) on x86-64,
// (offset, 2 x adjustment + 1) on ARM.
template <class Member>
size_t tableOffset(Member member) {
  // The copy below fills exactly two words, so an ABI with member pointers of another size must
  // stop here at compile time.
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
  // The representation is copied out, since a member pointer cannot be cast to an integer.
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
#if defined(__aarch64__) || defined(__arm__)
  // ARM keeps the virtual flag in the low bit of the adjustment word, which leaves the first word
  // as the plain offset: 16 for the third slot with 8-byte pointers.
  EXPECT_EQ(words[1] & 1, 1u) << "not a virtual operation";
  return words[0];
#else
  // Here the flag is the low bit of the first word. The third slot with 8-byte pointers reads 17,
  // and taking off the 1 gives 16. EXPECT is used because ASSERT cannot return from a function
  // that has a result.
  EXPECT_EQ(words[0] & 1, 1u) << "not a virtual operation";
  return words[0] - 1;
#endif
}

// One table: its own slots in order after its base's, and nothing after the
// last (the first operation a derived class adds lands at the table's end).
#define ROOT_TABLE(I)               \
  using CTable = cabi::I##Vtbl;     \
  using Iface = ::I;                \
  const char* const tableName = #I; \
  size_t listed = 0;                \
  struct Probe : Iface {            \
    virtual void next() = 0;        \
  };                                \
  EXPECT_EQ(tableOffset(&Probe::next), sizeof(CTable)) << tableName << " has more slots in C++"
// Starts the count after the base's slots. With IZELUNKNOWN as the base, listed begins at 3, so
// the first SLOT must lie at byte 24 with 8-byte pointers. The inherited slots are only counted
// here; their names and signatures are checked in the base's own block.
#define TABLE(I, BASE) \
  ROOT_TABLE(I);       \
  listed = sizeof(cabi::BASE##Vtbl) / sizeof(void*)
// Checks one operation and advances listed, so rows must follow table order: swapping two of them
// breaks the offset checks. The signature is compared at compile time, the C and C++ offsets each
// at run time against the same count. It uses CTable, Iface, tableName and listed from ROOT_TABLE
// in the same scope. An overloaded operation would not compile, as its address would be ambiguous.
#define SLOT(NAME)                                                                           \
  static_assert(SameOperation<Iface, decltype(&Iface::NAME), decltype(CTable::NAME)>::value, \
                #NAME " differs between C and C++");                                         \
  EXPECT_EQ(offsetof(CTable, NAME), listed * sizeof(void*)) << tableName << "::" #NAME;      \
  EXPECT_EQ(tableOffset(&Iface::NAME), listed * sizeof(void*)) << tableName << "::" #NAME;   \
  ++listed
// Catches a slot of the C table that has no SLOT row at its end. The Probe check in ROOT_TABLE
// covers the other side, an operation added only to the C++ interface.
#define END_TABLE() EXPECT_EQ(listed * sizeof(void*), sizeof(CTable)) << tableName

// Each interface has its own braces because ROOT_TABLE declares the same local names every time.
// The blocks are independent: a base's slot count comes from its C type, not from an earlier
// block.
TEST(CAbi, EveryInterfaceHasItsSlotsInOrder) {
  {
    // The only table without a base. Its three slots lie at 0, 8 and 16 with 8-byte pointers, and
    // Probe's extra operation must land at 24.
    ROOT_TABLE(IZELUNKNOWN);
    SLOT(QUERYINTERFACE);
    SLOT(ADDREF);
    SLOT(RELEASE);
    END_TABLE();
  }
  {
    TABLE(IZELHOST, IZELUNKNOWN);
    SLOT(NEWINSTANCE);
    SLOT(GETREGISTRY);
    END_TABLE();
  }
  {
    TABLE(IZELALLOCATOR, IZELUNKNOWN);
    SLOT(ALLOCATE);
    SLOT(FREE);
    END_TABLE();
  }
  {
    TABLE(IZELBLOCKMEMORY, IZELUNKNOWN);
    SLOT(NEWBLOCK);
    SLOT(SETBLOCKSIZE);
    SLOT(FREEBLOCK);
    SLOT(GETBLOCKSIZE);
    SLOT(GETLOCKCOUNT);
    SLOT(LOCKBLOCK);
    SLOT(UNLOCKBLOCK);
    END_TABLE();
  }
  {
    TABLE(IZELDICTSERVICES, IZELUNKNOWN);
    SLOT(NEWDICT);
    END_TABLE();
  }
  {
    TABLE(IZELFORMATNAMES, IZELUNKNOWN);
    SLOT(GETFORMATNUMBER);
    END_TABLE();
  }
  {
    TABLE(IZELDATASERVICES, IZELUNKNOWN);
    SLOT(NEWFILEDATAOBJECT);
    SLOT(NEWMEMORYDATAOBJECT);
    SLOT(NEWFILESTREAM);
    SLOT(NEWMEMORYSTREAM);
    SLOT(GETFORMATNAME);
    SLOT(GETDATASIZE);
    SLOT(GETDATASTREAM);
    SLOT(GETMEDIUMSTREAM);
    END_TABLE();
  }
  {
    TABLE(IZELCACHE, IZELUNKNOWN);
    SLOT(COUNTENTRIES);
    SLOT(FINDENTRY);
    SLOT(ENUMENTRIES);
    SLOT(REMOVEENTRY);
    SLOT(ADDENTRY);
    END_TABLE();
  }
  {
    TABLE(IZELDICT, IZELUNKNOWN);
    SLOT(CLEAR);
    SLOT(NEWSUBDICT);
    SLOT(GETVALUE);
    SLOT(PUTVALUE);
    SLOT(REMOVEKEY);
    SLOT(COUNTKEYS);
    SLOT(GETNTHKEY);
    SLOT(GETVALUEINFO);
    END_TABLE();
  }
  {
    TABLE(IZELSTREAM, IZELUNKNOWN);
    SLOT(OPEN);
    SLOT(CLOSE);
    SLOT(READ);
    SLOT(READAHEAD);
    SLOT(WRITE);
    SLOT(GETPOSITION);
    SLOT(SETPOSITION);
    SLOT(GETEND);
    SLOT(FLUSH);
    SLOT(GETMODES);
    END_TABLE();
  }
  {
    // No operations of its own, so the two size checks alone hold it to exactly the base's three
    // slots.
    TABLE(IZELDATAOBJECT, IZELUNKNOWN);
    END_TABLE();
  }
  {
    TABLE(IZELRECEPTOR, IZELUNKNOWN);
    SLOT(SETREFCON);
    SLOT(SETSTATUS);
    END_TABLE();
  }
  {
    // The base is IZELRECEPTOR with 3 + 2 slots, so INQUIREFORMAT is expected at index 5.
    TABLE(IZELRECEPTORSOUND, IZELRECEPTOR);
    SLOT(INQUIREFORMAT);
    SLOT(SETFORMAT);
    END_TABLE();
  }
  {
    // One level deeper: 3 + 2 + 2 inherited slots put GETBUFFER at index 7.
    // IZELRECEPTORSOUNDSTREAM below extends the same base, so its first operation has index 7 too.
    TABLE(IZELRECEPTORSOUNDBUFFER, IZELRECEPTORSOUND);
    SLOT(GETBUFFER);
    SLOT(BUFFERFILLED);
    END_TABLE();
  }
  {
    TABLE(IZELRECEPTORSOUNDSTREAM, IZELRECEPTORSOUND);
    SLOT(RECEIVESOUNDSTREAM);
    END_TABLE();
  }
  {
    // Derives from IZELRECEPTOR directly, not from the sound receptor, so BEGIN is at index 5.
    TABLE(IZELRECEPTORANCHOR, IZELRECEPTOR);
    SLOT(BEGIN);
    SLOT(RECEIVEANCHOR);
    SLOT(END);
    END_TABLE();
  }
  {
    TABLE(IZELREGISTER, IZELUNKNOWN);
    SLOT(REGISTER);
    END_TABLE();
  }
  {
    TABLE(IZELAGENT, IZELUNKNOWN);
    END_TABLE();
  }
  {
    // IZELSTREAM has 3 + 10 slots, so SETSTREAM is at index 13. An operation added to IZELSTREAM
    // moves all five of these in both languages.
    TABLE(IZELSOUNDSTREAM, IZELSTREAM);
    SLOT(SETSTREAM);
    SLOT(SETREADER);
    SLOT(GETPOSITIONTODICT);
    SLOT(SETPOSITIONFROMDICT);
    SLOT(BESTCHUNKSIZE);
    END_TABLE();
  }
  {
    TABLE(IZELREADER, IZELUNKNOWN);
    SLOT(COUNTUNDERSTOODRECEPTORIDS);
    SLOT(GETNTHUNDERSTOODRECEPTORID);
    SLOT(SETREADERDATASOURCE);
    SLOT(SETREADEROPTIONS);
    SLOT(GETREADEROPTIONS);
    SLOT(GETDEFAULTREADEROPTIONS);
    SLOT(GETREADEROPTIONSFROMUSER);
    SLOT(CANREAD);
    SLOT(COUNTUSERSELECTORS);
    SLOT(GETNTHUSERSELECTOR);
    SLOT(SETCURRENTSELECTOR);
    SLOT(READ);
    END_TABLE();
  }
  {
    TABLE(IZELWRITER, IZELUNKNOWN);
    SLOT(COUNTPROVIDEDRECEPTORIDS);
    SLOT(GETNTHPROVIDEDRECEPTORID);
    SLOT(SETWRITERDATASOURCE);
    SLOT(SETWRITEROPTIONS);
    SLOT(GETWRITEROPTIONS);
    SLOT(GETDEFAULTWRITEROPTIONS);
    SLOT(GETWRITEROPTIONSFROMUSER);
    SLOT(GETMAXWRITESIZE);
    SLOT(WRITETOZELSTORAGEMEDIUM);
    SLOT(WRITETOZELSTREAM);
    END_TABLE();
  }
  {
    TABLE(IZELCONTAINERHOLDS, IZELUNKNOWN);
    SLOT(GETHOLDS);
    END_TABLE();
  }
  {
    TABLE(IDECOMPSERVICES, IZELUNKNOWN);
    SLOT(SOUNDHEADERTODICT);
    SLOT(SOUNDHEADERUPDATEDICT);
    SLOT(DICTTOSOUNDHEADER);
    SLOT(FINDDECOMPRESSORCLSID);
    SLOT(CREATEDECOMPRESSEDSTREAM);
    END_TABLE();
  }
  {
    TABLE(IZELSOUNDDECOMPRESS, IZELUNKNOWN);
    SLOT(CANINFLATE);
    SLOT(BEGININFLATE);
    SLOT(DOINFLATE);
    SLOT(ENDINFLATE);
    SLOT(ABORTINFLATE);
    END_TABLE();
  }
  {
    TABLE(IZELSOUNDCOMPRESS, IZELUNKNOWN);
    SLOT(CANDEFLATE);
    SLOT(BEGINDEFLATE);
    SLOT(DODEFLATE);
    SLOT(ENDDEFLATE);
    SLOT(ABORTDEFLATE);
    END_TABLE();
  }
}

// Checks a field's offset and its type after mapping. The offset alone would miss a change between
// types of equal size, such as signed to unsigned.
#define FIELD(R, F)                                                            \
  static_assert(offsetof(cabi::R, F) == offsetof(::R, F), #R "." #F " moved"); \
  static_assert(std::is_same_v<CppOf<decltype(cabi::R::F)>, decltype(::R::F)>, \
                #R "." #F " changed type")
// The size catches what the FIELD rows cannot: a field appended to one declaration only, or
// different padding at the end.
#define SIZE(R) static_assert(sizeof(cabi::R) == sizeof(::R), #R " changed size")

// Only the size is compared here; the bytes of the identifiers themselves are compared in
// ConstantsAndIdentifiersAgree.
SIZE(ZELID);
SIZE(ZELSOUNDFORMAT);
FIELD(ZELSOUNDFORMAT, iOffset);
FIELD(ZELSOUNDFORMAT, iSize);
FIELD(ZELSOUNDFORMAT, iPlaybackStart);
FIELD(ZELSOUNDFORMAT, iPlaybackStartFrame);
FIELD(ZELSOUNDFORMAT, iLoopStart);
FIELD(ZELSOUNDFORMAT, iLoopStartFrame);
FIELD(ZELSOUNDFORMAT, iLoopEnd);
FIELD(ZELSOUNDFORMAT, iLoopEndFrame);
FIELD(ZELSOUNDFORMAT, iPlaybackEnd);
FIELD(ZELSOUNDFORMAT, iPlaybackEndFrame);
FIELD(ZELSOUNDFORMAT, iNumFrames);
FIELD(ZELSOUNDFORMAT, iFrameRate);
FIELD(ZELSOUNDFORMAT, iByteRate);
FIELD(ZELSOUNDFORMAT, iCompressionType);
FIELD(ZELSOUNDFORMAT, iBitsPerSample);
FIELD(ZELSOUNDFORMAT, iBytesPerSample);
FIELD(ZELSOUNDFORMAT, iNumChannels);
FIELD(ZELSOUNDFORMAT, iBytesPerFrame);
FIELD(ZELSOUNDFORMAT, SampleType);
FIELD(ZELSOUNDFORMAT, iBlockAlign);
FIELD(ZELSOUNDFORMAT, iDeclaredSize);
FIELD(ZELSOUNDFORMAT, iFormatCode);
FIELD(ZELSOUNDFORMAT, iPcmLayout);
FIELD(ZELSOUNDFORMAT, iSamplesPerBlock);
FIELD(ZELSOUNDFORMAT, iCoefCount);
FIELD(ZELSOUNDFORMAT, iCoefs);
FIELD(ZELSOUNDFORMAT, szEncoding);
FIELD(ZELSOUNDFORMAT, iExactRate);
FIELD(ZELSOUNDFORMAT, iStoredBits);
FIELD(ZELSOUNDFORMAT, reserved);
SIZE(CLASSINFOENTRY);
FIELD(CLASSINFOENTRY, classId);
FIELD(CLASSINFOENTRY, classVersion);
FIELD(CLASSINFOENTRY, interfaceId);
FIELD(CLASSINFOENTRY, interfaceVersion);
SIZE(ZELFORMATREQUEST);
FIELD(ZELFORMATREQUEST, formatNumber);
FIELD(ZELFORMATREQUEST, targetDevice);
FIELD(ZELFORMATREQUEST, aspect);
FIELD(ZELFORMATREQUEST, index);
FIELD(ZELFORMATREQUEST, mediumMask);
SIZE(ZELSTORAGEMEDIUM);
FIELD(ZELSTORAGEMEDIUM, kind);
FIELD(ZELSTORAGEMEDIUM, fileName);
FIELD(ZELSTORAGEMEDIUM, stream);
SIZE(TAVANCHORBOUNDS);
FIELD(TAVANCHORBOUNDS, flags);
FIELD(TAVANCHORBOUNDS, firstFrame);
FIELD(TAVANCHORBOUNDS, lastFrame);
FIELD(TAVANCHORBOUNDS, reserved);
SIZE(ZELHOSTHEADER);
FIELD(ZELHOSTHEADER, hostObject);
FIELD(ZELHOSTHEADER, hostWord1);
FIELD(ZELHOSTHEADER, hostServices);
FIELD(ZELHOSTHEADER, hostAllocator);
FIELD(ZELHOSTHEADER, hostWord4);
FIELD(ZELHOSTHEADER, hostWord5);

// Entry points and callbacks.
static_assert(std::is_same_v<CppOf<cabi::ZELENUMENTRYPROC>, ::ZELENUMENTRYPROC>);
// These procedure types have no MAP row. CppOf takes the function pointer apart, so they agree
// when the result and all parameters do.
static_assert(std::is_same_v<CppOf<cabi::ZELCREATEPROC>, ::ZELCREATEPROC>);
static_assert(std::is_same_v<CppOf<cabi::ZELDESTROYPROC>, ::ZELDESTROYPROC>);
static_assert(std::is_same_v<CppOf<cabi::ZELBUILDERPROC>, ::ZELBUILDERPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLINITIALIZEPROC>, ::DLLINITIALIZEPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLGETCLASSINFOPROC>, ::DLLGETCLASSINFOPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLGETCLASSFORMPROC>, ::DLLGETCLASSFORMPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLGETINTERFACEPROC>, ::DLLGETINTERFACEPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLGETCLASSOBJECTPROC>, ::DLLGETCLASSOBJECTPROC>);
static_assert(std::is_same_v<CppOf<cabi::DLLCANUNLOADNOWPROC>, ::DLLCANUNLOADNOWPROC>);
static_assert(std::is_same_v<CppOf<cabi::ZELEQUALIDPROC>, ::ZELEQUALIDPROC>);

// Both columns are converted to uint32_t, so constants declared with different signedness compare
// by their bits.
TEST(CAbi, ConstantsAndIdentifiersAgree) {
  const std::pair<uint32_t, uint32_t> codes[] = {
// Each row of the list needs its C constant (a missing one does not compile).
#define CODE(Name, C_NAME, value, reason) {TAV_RESULT_##C_NAME, kResult##Name},
      TAV_RESULT_LIST(CODE)  // then the other constants
#undef CODE
      {TAV_VALUE_INTERFACE, kValueInterface},
      {TAV_VALUE_LONG, kValueLong},
      {TAV_VALUE_BOOL, kValueBool},
      {TAV_VALUE_ID, kValueId},
      {TAV_VALUE_ID_LIST, kValueIdList},
      {TAV_VALUE_STRING, kValueString},
      {TAV_VALUE_DOUBLE, kValueDouble},
      {TAV_STREAM_OPEN_READ, kStreamOpenRead},
      {TAV_STREAM_OPEN_WRITE, kStreamOpenWrite},
      {TAV_READ_DECOMPRESS, kReadDecompress},
      {TAV_READ_AS_STORED, kReadAsStored},
      {TAV_MEDIUM_FILE, kMediumFile},
      {TAV_MEDIUM_STREAM, kMediumStream},
      {TAV_INTERFACE_VALUE_SIZE, kInterfaceValueSize},
  };
  for (const auto& [c, cpp] : codes) EXPECT_EQ(c, cpp);

// Takes the name from each row of the list and ignores the remaining columns through the ellipsis.
// A row missing from either namespace does not compile.
#define ID(NAME, shortName, ...) {#NAME, &cabi::NAME, &::NAME},
  struct Pair {
    const char* name;
    const cabi::ZELID* c;
    const ::ZELID* cpp;
  };
  const Pair ids[] = {TAV_ID_LIST(ID)};
#undef ID
  // The two ZELID types are distinct and share no comparison, so their 16 bytes are compared. The
  // name in the message tells which row differs.
  for (const Pair& id : ids) EXPECT_EQ(std::memcmp(id.c->bytes, id.cpp->bytes, 16), 0) << id.name;
}

// Names declared in the headers under include/tavsound that match pattern.
std::set<std::string> declared(const std::vector<std::string>& headers, const char* pattern) {
  // A set, so neither the order of declarations nor repeats across headers matter to the
  // comparisons.
  std::set<std::string> names;
  const std::regex re(pattern);
  for (const std::string& header : headers) {
    std::ifstream in(std::string(TAVSOUND_EXAMPLES) + "/../include/tavsound/" + header);
    // A header that does not open adds no names and the loop goes on. This check matters most
    // where the expected set is empty, as a wrong path would otherwise look like success.
    EXPECT_TRUE(in) << header;
    std::stringstream text;
    text << in.rdbuf();
    // The match iterators point into this string, so it must be a named object that outlives the
    // loop.
    const std::string s = text.str();
    // Only the first capture group is kept, so each pattern must put the name it looks for there.
    for (std::sregex_iterator m(s.begin(), s.end(), re), end; m != end; ++m) names.insert((*m)[1]);
  }
  return names;
}

// A new interface of the C++ headers needs its C declaration; identifiers come
// from id_list.h alone; the C header of result codes holds the list's codes
// and no others.
TEST(CAbi, EveryInterfaceAndResultIsDeclaredForC) {
  const std::vector<std::string> cHeaders = {"c/types.h", "c/host.h", "c/receptors.h", "c/module.h",
                                             "c/ids.h"};
  // The search runs over the source text, before any preprocessing. An interface counts only if
  // written in this shape, with single spaces and at most one base with no access keyword.
  const std::set<std::string> interfaces =
      declared({"interfaces.h"}, R"(struct (I\w+)(?: : \w+)? \{)");
  // A floor against a pattern that no longer matches: two empty sets would compare equal below.
  EXPECT_GE(interfaces.size(), 23u);
  // The \1 requires the table type to carry the struct's own name: struct IZELHOST must begin with
  // a pointer to const IZELHOSTVtbl.
  EXPECT_EQ(interfaces, declared(cHeaders, R"(struct (I\w+) \{\s*const \1Vtbl\* lpVtbl;)"))
      << "an interface of interfaces.h needs its C declaration: TAV_C_INTERFACE in c/types.h, its "
         "TAV_..._SLOTS table and struct in c/host.h, c/receptors.h or c/module.h, and its MAP "
         "and TABLE rows above";
  // Matches only definitions at the start of a line. Any identifier written out by hand shows up
  // by name in the failure.
  EXPECT_EQ(declared({"ids.h", "c/ids.h"}, R"(\n(?:inline constexpr|static const) ZELID (\w+))"),
            std::set<std::string>{})
      << "identifiers are rows of id_list.h";
// Turns each row into the macro name as text, to be matched with the names found in the header.
#define NAME(Name, C_NAME, value, reason) "TAV_RESULT_" #C_NAME,
  const std::set<std::string> listed = {TAV_RESULT_LIST(NAME)};
#undef NAME
  EXPECT_GE(listed.size(), 21u);
  // Equality works both ways: a code missing from the header fails, and so does one the list does
  // not have. The blank after the name in the pattern means that a define needs something
  // following it to count.
  EXPECT_EQ(declared({"c/results.h"}, R"(#define (TAV_RESULT_\w+) )"), listed)
      << "c/results.h declares exactly the codes of result_list.h";
}

// The keys of anchors.h and holds.h, the same strings for C.
TEST(CAbi, DictionaryKeysAreTheSameStrings) {
  // Collects pairs of constant name and string, so a key with the right name but another text
  // fails too. A header that cannot be read gives an empty set, which the floor below reports for
  // the C++ side and the comparison for the C side.
  auto keys = [](const std::string& header, const char* pattern) {
    std::ifstream in(std::string(TAVSOUND_EXAMPLES) + "/../include/tavsound/" + header);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::set<std::pair<std::string, std::string>> found;
    const std::regex re(pattern);
    for (std::sregex_iterator m(s.begin(), s.end(), re), end; m != end; ++m)
      found.insert({(*m)[1], (*m)[2]});
    return found;
  };
  // The floors keep a pattern that matches nothing from passing as agreement.
  const struct {
    const char* header;
    size_t atLeast;
  } headers[] = {{"anchors.h", 30}, {"holds.h", 11}};
  for (const auto& h : headers) {
    SCOPED_TRACE(h.header);
    // The raw string needs its own delimiter, because the pattern contains a parenthesis followed
    // by a quote, which would end a plain one early.
    const auto cpp = keys(h.header, R"re(inline constexpr const char\* (\w+) = "([^"]*)")re");
    EXPECT_GE(cpp.size(), h.atLeast);
    EXPECT_EQ(cpp, keys(std::string("c/") + h.header,
                        R"re(static const char\* const (\w+) = "([^"]*)")re"));
  }
  // The text search never sees the compiled constants, so a few are compared directly. The strings
  // are compared by content, as the two namespaces hold separate pointers.
  EXPECT_STREQ(cabi::kSoundInfo, kSoundInfo);
  EXPECT_EQ(cabi::kHoldsEightBitUnsigned, kHoldsEightBitUnsigned);
  EXPECT_EQ(cabi::kHoldsEightBitOffset, kHoldsEightBitOffset);
  EXPECT_EQ(cabi::kHoldsEightBitSigned, kHoldsEightBitSigned);
}

}  // namespace
