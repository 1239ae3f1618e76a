// TAVFORMATS: containers beyond TAVSOUND's, on the same frame. Its class
// table, which the frame walks.
#include "formats/builders.h"
#include "formats/traits.h"
#include "frame/classtable.h"

namespace tav {
namespace {

// Pastes CLASS into both the array's name and the builders' names, so AU gives kAUInterfaces with
// BUILD_AU_IZELREGISTER as its first builder. TAVFORMATS_CLASS pastes the same array name again,
// so the two spellings have to agree. A class without one of these seven builders fails to compile
// here.
#define TAVFORMATS_ROWS(CLASS)                                                 \
  const InterfaceRow k##CLASS##Interfaces[] = {                                \
      {&IID_IZELREGISTER, BUILD_##CLASS##_IZELREGISTER},                       \
      {&IID_IZELAGENT, BUILD_##CLASS##_IZELAGENT},                             \
      {&IID_IZELREADER, BUILD_##CLASS##_IZELREADER},                           \
      {&IID_IZELSOUNDSTREAM, BUILD_##CLASS##_IZELSOUNDSTREAM},                 \
      {&IID_IZELWRITER, BUILD_##CLASS##_IZELWRITER},                           \
      {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_##CLASS##_IZELRECEPTORSOUNDBUFFER}, \
      {&IID_IZELRECEPTORANCHOR, BUILD_##CLASS##_IZELRECEPTORANCHOR},           \
  };
// These six classes get the writer and sound receptor rows. RF64 and HCOM, whose traits set
// kReadOnly and whose writeHeader refuses, take the shorter list below, so a class that gains or
// loses writing changes in both places.
TAVFORMATS_ROWS(AU)
TAVFORMATS_ROWS(CAF)
TAVFORMATS_ROWS(RIFX)
TAVFORMATS_ROWS(SD2)
TAVFORMATS_ROWS(FLAC)
TAVFORMATS_ROWS(RAWGSM)

// The classes that only read: no writer, no sound receptor.
#define TAVFORMATS_READER_ROWS(CLASS)                                \
  const InterfaceRow k##CLASS##Interfaces[] = {                      \
      {&IID_IZELREGISTER, BUILD_##CLASS##_IZELREGISTER},             \
      {&IID_IZELAGENT, BUILD_##CLASS##_IZELAGENT},                   \
      {&IID_IZELREADER, BUILD_##CLASS##_IZELREADER},                 \
      {&IID_IZELSOUNDSTREAM, BUILD_##CLASS##_IZELSOUNDSTREAM},       \
      {&IID_IZELRECEPTORANCHOR, BUILD_##CLASS##_IZELRECEPTORANCHOR}, \
  };
TAVFORMATS_READER_ROWS(RF64)
TAVFORMATS_READER_ROWS(HCOM)

constexpr uint32_t kAnchoredSize = sizeof(AnchoredInstance);

// One kClassTable row. The array has to be declared above, since countOf takes its length from it:
// 7 for AU, 5 for HCOM. The size is the same in each row because no traits struct here replaces
// FormatDefaults's Instance; a class with a larger one would need its own size.
#define TAVFORMATS_CLASS(CLASS)                                                                   \
  {                                                                                               \
    &CLSID_##CLASS, kAnchoredSize, _ZELCREATE_##CLASS, _ZELDESTROY_##CLASS, k##CLASS##Interfaces, \
        countOf(k##CLASS##Interfaces)                                                             \
  }

// clang-format off
const ClassRow kClassTable[] = {
    TAVFORMATS_CLASS(AU),
    TAVFORMATS_CLASS(CAF),
    TAVFORMATS_CLASS(RIFX),
    TAVFORMATS_CLASS(RF64),
    TAVFORMATS_CLASS(FLAC),
    TAVFORMATS_CLASS(HCOM),
    TAVFORMATS_CLASS(SD2),
    TAVFORMATS_CLASS(RAWGSM),
};
// clang-format on

// What the writers' files hold: answered to a caller that asks, not listed.
const ExtensionRow kAskedFor[] = {
    {&CLSID_AU, {&IID_IZELCONTAINERHOLDS, buildAuHolds}},
    {&CLSID_CAF, {&IID_IZELCONTAINERHOLDS, buildCafHolds}},
    {&CLSID_RIFX, {&IID_IZELCONTAINERHOLDS, buildRifxHolds}},
    {&CLSID_RF64, {&IID_IZELCONTAINERHOLDS, buildRf64Holds}},
    {&CLSID_FLAC, {&IID_IZELCONTAINERHOLDS, buildFlacHolds}},
    {&CLSID_HCOM, {&IID_IZELCONTAINERHOLDS, buildHcomHolds}},
    {&CLSID_SD2, {&IID_IZELCONTAINERHOLDS, buildSd2Holds}},
    {&CLSID_RAWGSM, {&IID_IZELCONTAINERHOLDS, buildRawGsmHolds}},
};

}  // namespace

// A new class needs its interface array and its kClassTable row before the frame can find it here.
ClassTable moduleClassTable() {
  // Both tables have static storage, so pointers into them stay valid after the return. Their rows
  // are tied by class identifier, not by position: SD2 is seventh in both only by the order
  // written.
  return tableAskingFor(kClassTable, kAskedFor);
}

}  // namespace tav
