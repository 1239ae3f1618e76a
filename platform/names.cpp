// Names and reasons of result codes and identifiers, for messages.
#include <cstdio>
#include <string>

#include "platform.h"

namespace tavplatform {
namespace {

struct CodeText {
  ZELRESULT code;
  const char* name;
  const char* reason;
};

// Each list entry pastes its Name into both the constant and its text: Failed gives kResultFailed
// and "kResultFailed".
constexpr CodeText kCodes[] = {
#define TAV_RESULT_TEXT(Name, C_NAME, value, reason) {kResult##Name, "kResult" #Name, reason},
    TAV_RESULT_LIST(TAV_RESULT_TEXT)  // the ABI's codes, then the host's own
#undef TAV_RESULT_TEXT
    {kResultInjectedFault, "kResultInjectedFault", "an injected fault"},
};

// The first match wins if two entries share a value. The result points into the static table, so
// it never expires.
const CodeText* findCode(ZELRESULT code) {
  for (const CodeText& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

struct IdText {
  const ZELID* id;
  const char* name;
};

// Holds addresses of the identifiers, not copies; idName compares the values behind them.
const IdText kIds[] = {
#define TAV_ID_TEXT(NAME, shortName, ...) {&NAME, shortName},
    TAV_ID_LIST(TAV_ID_TEXT)
#undef TAV_ID_TEXT
};

}  // namespace

const char* resultName(ZELRESULT code) {
  if (const CodeText* c = findCode(code)) return c->name;
  // One slot per thread keeps the text valid until the next unknown code.
  thread_local char text[16];
  // Ten characters and the terminator fit the 16 bytes: 0x1A, if unlisted, reads "0x0000001A". Two
  // unknown codes in one message need a copy of the first text, because the second call on the
  // same thread overwrites it.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

const char* resultReason(ZELRESULT code) {
  if (const CodeText* c = findCode(code)) return c->reason;
  return "an unknown failure";
}

// Bytes are printed in stored order with no swapping, so the text does not depend on the machine.
// 32 digits, 4 hyphens and the terminator take 37 of the 40 bytes.
std::string idToString(const ZELID& id) {
  char text[40];
  const uint8_t* b = id.bytes;
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string idName(const ZELID& id) {
  for (const IdText& t : kIds) {
    if (*t.id == id) return t.name;
  }
  return idToString(id);
}

std::string Counters::describe() const {
  char text[160];
  // The casts make the arguments match %lld whatever type int64_t is on the platform.
  std::snprintf(text, sizeof text,
                "instances=%lld objects=%lld allocations=%lld blocks=%lld dicts=%lld streams=%lld",
                static_cast<long long>(instances), static_cast<long long>(objects),
                static_cast<long long>(allocations), static_cast<long long>(blocks),
                static_cast<long long>(dicts), static_cast<long long>(streams));
  return text;
}

}  // namespace tavplatform
