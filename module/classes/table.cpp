// TAVSOUND's classes: their create and destroy functions and the class table
// the frame walks.
#include "classes/builders.h"
#include "classes/instance.h"
#include "frame/classtable.h"
#include "tavsound/ids.h"

// Supplies the create and destroy functions that kClassTable names for the classes without fields
// of their own.
TAV_DEFINE_PLAIN_CLASS(CSOUNDSERVICES)
TAV_DEFINE_PLAIN_CLASS(IMA4)
TAV_DEFINE_PLAIN_CLASS(ADPCM)

extern "C" {

TAVSOUND_EXPORT ZELRESULT _ZELCREATE_WAVE(void* instance) {
  // The record type given here must be the one whose size stands in the WAVE row of kClassTable. A
  // larger type would clear memory past the end of the instance.
  return tav::zeroClassFields<tav::WaveInstance>(instance);
}
TAVSOUND_EXPORT void _ZELDESTROY_WAVE(void* instance) {
  // The null check has to come first because the record is passed on by reference. The instance
  // itself is not deleted here.
  if (instance != nullptr) tav::releaseAnchorCollection(*static_cast<tav::WaveInstance*>(instance));
}
TAVSOUND_EXPORT ZELRESULT _ZELCREATE_SNDAGENT(void* instance) {
  return tav::zeroClassFields<tav::SoundInstance>(instance);
}
// Empty because SNDAGENT's record has no anchor collection, the one thing the WAVE and AIFF
// destroy functions release.
TAVSOUND_EXPORT void _ZELDESTROY_SNDAGENT(void*) {}

TAVSOUND_EXPORT ZELRESULT _ZELCREATE_AIFF(void* instance) {
  return tav::zeroClassFields<tav::AiffInstance>(instance);
}
TAVSOUND_EXPORT void _ZELDESTROY_AIFF(void* instance) {
  if (instance != nullptr) tav::releaseAnchorCollection(*static_cast<tav::AiffInstance*>(instance));
}

}  // extern "C"

namespace tav {
namespace {

// Each row pairs an interface ID with its builder. The builders share one signature, so the
// compiler would accept a mismatched pair and a caller would get the wrong object.
const InterfaceRow kServicesInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_CSOUNDSERVICES_IZELREGISTER},
    {&IID_IDECOMPSERVICES, BUILD_CSOUNDSERVICES_IDECOMPSERVICES},
    {&IID_IZELSTREAM, BUILD_CSOUNDSERVICES_IZELSTREAM},
};
const InterfaceRow kIma4Interfaces[] = {
    {&IID_IZELREGISTER, BUILD_IMA4_IZELREGISTER},
    {&IID_IZELSOUNDDECOMPRESS, BUILD_IMA4_IZELSOUNDDECOMPRESS},
};
const InterfaceRow kAiffInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_AIFF_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_AIFF_IZELAGENT},
    {&IID_IZELREADER, BUILD_AIFF_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_AIFF_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_AIFF_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_AIFF_IZELRECEPTORSOUNDBUFFER},
    {&IID_IZELRECEPTORANCHOR, BUILD_AIFF_IZELRECEPTORANCHOR},
};
// No anchor receptor row: there is no SNDAGENT class for it to build.
const InterfaceRow kSndInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_SNDAGENT_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_SNDAGENT_IZELAGENT},
    {&IID_IZELREADER, BUILD_SNDAGENT_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_SNDAGENT_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_SNDAGENT_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_SNDAGENT_IZELRECEPTORSOUNDBUFFER},
};
// One row fewer than AIFF: WAVE's anchor receptor comes in through kExtensions instead.
const InterfaceRow kWaveInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_WAVE_IZELREGISTER},
    {&IID_IZELAGENT, BUILD_WAVE_IZELAGENT},
    {&IID_IZELREADER, BUILD_WAVE_IZELREADER},
    {&IID_IZELSOUNDSTREAM, BUILD_WAVE_IZELSOUNDSTREAM},
    {&IID_IZELWRITER, BUILD_WAVE_IZELWRITER},
    {&IID_IZELRECEPTORSOUNDBUFFER, BUILD_WAVE_IZELRECEPTORSOUNDBUFFER},
};
const InterfaceRow kAdpcmInterfaces[] = {
    {&IID_IZELREGISTER, BUILD_ADPCM_IZELREGISTER},
    {&IID_IZELSOUNDDECOMPRESS, BUILD_ADPCM_IZELSOUNDDECOMPRESS},
};

constexpr uint32_t kServicesSize = sizeof(ServicesInstance);
constexpr uint32_t kSoundSize = sizeof(SoundInstance);
// Also the size in the WAVE row, since AiffInstance and WaveInstance are both AnchoredInstance. If
// the two records ever differ, WAVE needs a constant of its own.
constexpr uint32_t kAiffSize = sizeof(AiffInstance);

// Position matters: the rows run from CSOUNDSERVICES at index 0 to ADPCM at 5, and a row put in
// between would renumber those after it. The interface counts come from the arrays, so a new
// interface row needs no change here.
const ClassRow kClassTable[] = {
    {&CLSID_CSOUNDSERVICES, kServicesSize, _ZELCREATE_CSOUNDSERVICES, _ZELDESTROY_CSOUNDSERVICES,
     kServicesInterfaces, countOf(kServicesInterfaces)},
    {&CLSID_IMA4, kServicesSize, _ZELCREATE_IMA4, _ZELDESTROY_IMA4, kIma4Interfaces,
     countOf(kIma4Interfaces)},
    {&CLSID_AIFF, kAiffSize, _ZELCREATE_AIFF, _ZELDESTROY_AIFF, kAiffInterfaces,
     countOf(kAiffInterfaces)},
    {&CLSID_SNDAGENT, kSoundSize, _ZELCREATE_SNDAGENT, _ZELDESTROY_SNDAGENT, kSndInterfaces,
     countOf(kSndInterfaces)},
    {&CLSID_WAVE, kAiffSize, _ZELCREATE_WAVE, _ZELDESTROY_WAVE, kWaveInterfaces,
     countOf(kWaveInterfaces)},
    {&CLSID_ADPCM, kServicesSize, _ZELCREATE_ADPCM, _ZELDESTROY_ADPCM, kAdpcmInterfaces,
     countOf(kAdpcmInterfaces)},
};

// Added after the table was fixed: listed after it, every entry above keeps
// its index.
const ExtensionRow kExtensions[] = {
    {&CLSID_WAVE, {&IID_IZELRECEPTORANCHOR, BUILD_WAVE_IZELRECEPTORANCHOR}},
};

// What the writers' files hold: answered to a caller that asks, not listed.
const ExtensionRow kAskedFor[] = {
    {&CLSID_WAVE, {&IID_IZELCONTAINERHOLDS, buildWaveHolds}},
    {&CLSID_AIFF, {&IID_IZELCONTAINERHOLDS, buildAiffHolds}},
    {&CLSID_SNDAGENT, {&IID_IZELCONTAINERHOLDS, buildSndHolds}},
};

}  // namespace

// The three arrays have static storage, so they outlive this call and the table it returns.
ClassTable moduleClassTable() {
  return tableOf(kClassTable, kExtensions, kAskedFor);
}

}  // namespace tav
