// The picture library's one exported symbol: the table of its back ends.
#include "backends.h"

extern "C" __attribute__((visibility("default"))) const tavpicture::Library* tavpicture_library() {
  static const tavpicture::Library library = {
      tavpicture::kLibraryVersion,
      tavpicture::renderWithCairo,
      tavpicture::encodePngWithCairo,
      tavpicture::newFftwSpectrogram,
  };
  return &library;
}
