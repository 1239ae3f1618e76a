// MAC3, MAC6, MSADPCM: registered, refusing every sound until their decoders land.
#include "codecs/builders.h"
#include "frame/object.h"

namespace tav {
namespace {

// One class for three formats: it answers no when asked about a sound and fails a stream begun or
// continued regardless.
class Refusing final : public Object<Refusing, IZELSOUNDDECOMPRESS> {
 public:
  using Object::Object;
  ZELRESULT CANINFLATE(IZELDICT*) override { return kResultCannotInflate; }
  ZELRESULT BEGININFLATE(IZELSTREAM*, IZELSTREAM*, IZELDICT*) override { return kResultFailed; }
  ZELRESULT DOINFLATE(IZELSTREAM*, IZELSTREAM*) override { return kResultFailed; }
  // Nothing was begun, so ending or aborting has nothing to undo and succeeds.
  ZELRESULT ENDINFLATE(IZELSTREAM*, IZELSTREAM*) override { return kResultOk; }
  ZELRESULT ABORTINFLATE() override { return kResultOk; }
};

}  // namespace
}  // namespace tav

// The same class serves under each id.
TAV_DEFINE_BUILDER(MAC3, IZELSOUNDDECOMPRESS, tav::Refusing)
TAV_DEFINE_BUILDER(MAC6, IZELSOUNDDECOMPRESS, tav::Refusing)
TAV_DEFINE_BUILDER(MSADPCM, IZELSOUNDDECOMPRESS, tav::Refusing)
