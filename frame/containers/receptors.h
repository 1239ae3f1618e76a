// The receptor interfaces the three sound classes work with: what their
// readers understand and their writers provide. The registry entries and the
// run-time answers of readers and writers both come from here.
#pragma once

#include "tavsound/ids.h"

namespace tav {

inline constexpr ZELID kUnderstoodReceptors[] = {IID_IZELRECEPTORSOUNDBUFFER,
                                                 IID_IZELRECEPTORSOUNDSTREAM};
inline constexpr ZELID kProvidedReceptors[] = {IID_IZELRECEPTORSOUNDBUFFER};

static_assert(sizeof(kUnderstoodReceptors) == 32);
static_assert(sizeof(kProvidedReceptors) == 16);

}  // namespace tav
