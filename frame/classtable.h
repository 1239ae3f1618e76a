// A module's class table: each class's instance form and the builders of its
// interface objects. The frame's entry points walk it; every module defines
// its own table with moduleClassTable().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/instance.h"
#include "tavsound/exports.h"

namespace tav {

struct InterfaceRow {
  const ZELID* iid;
  ZELBUILDERPROC builder;
};

struct ClassRow {
  const ZELID* classId;
  uint32_t size;
  ZELCREATEPROC create;
  ZELDESTROYPROC destroy;
  const InterfaceRow* interfaces;
  uint32_t interfaceCount;
};

// An interface added to a class after its table was fixed: the walk visits
// these after every row, so each entry of the table keeps its index.
struct ExtensionRow {
  const ZELID* classId;
  InterfaceRow entry;
};

struct ClassTable {
  const ClassRow* rows;
  uint32_t count;
  const ExtensionRow* extensions = nullptr;
  uint32_t extensionCount = 0;
  // Interfaces a class answers only to a caller that asks for them by name:
  // DLLGETINTERFACE finds them, DLLGETCLASSINFO leaves them out, so the table
  // a host reads stays as it was.
  const ExtensionRow* askedFor = nullptr;
  uint32_t askedForCount = 0;
};

template <size_t N>
constexpr uint32_t countOf(const InterfaceRow (&)[N]) {
  return static_cast<uint32_t>(N);
}

template <size_t N>
constexpr ClassTable tableOf(const ClassRow (&rows)[N]) {
  return ClassTable{rows, static_cast<uint32_t>(N)};
}
template <size_t N, size_t M>
constexpr ClassTable tableOf(const ClassRow (&rows)[N], const ExtensionRow (&extensions)[M]) {
  return ClassTable{rows, static_cast<uint32_t>(N), extensions, static_cast<uint32_t>(M)};
}
template <size_t N, size_t M, size_t K>
constexpr ClassTable tableOf(const ClassRow (&rows)[N], const ExtensionRow (&extensions)[M],
                             const ExtensionRow (&askedFor)[K]) {
  return ClassTable{rows,     static_cast<uint32_t>(N), extensions, static_cast<uint32_t>(M),
                    askedFor, static_cast<uint32_t>(K)};
}

// A table without extensions whose classes answer the interfaces asked for.
template <size_t N, size_t K>
constexpr ClassTable tableAskingFor(const ClassRow (&rows)[N], const ExtensionRow (&askedFor)[K]) {
  return ClassTable{rows, static_cast<uint32_t>(N), nullptr, 0, askedFor, static_cast<uint32_t>(K)};
}

// Defined once by each module: its classes, in the order DLLGETCLASSINFO
// lists them (the order is observable).
ClassTable moduleClassTable();

// Zeroes the class fields of an instance record, leaving the host header.
template <class Record>
ZELRESULT zeroClassFields(void* instance) {
  static_assert(std::is_trivially_copyable_v<Record>);
  static_assert(sizeof(Record) > sizeof(ZELHOSTHEADER));
  if (instance == nullptr) return kResultFailed;
  std::memset(static_cast<char*>(instance) + sizeof(ZELHOSTHEADER), 0,
              sizeof(Record) - sizeof(ZELHOSTHEADER));
  return kResultOk;
}

}  // namespace tav

// The exported create and destroy functions of a class without fields.
#define TAV_DEFINE_PLAIN_CLASS(CLASS)                              \
  extern "C" TAVSOUND_EXPORT ZELRESULT _ZELCREATE_##CLASS(void*) { \
    return kResultOk;                                              \
  }                                                                \
  extern "C" TAVSOUND_EXPORT void _ZELDESTROY_##CLASS(void*) {}
