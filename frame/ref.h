// The RAII holder lives with the shared headers so hosts can use it too.
#pragma once

#include "tavsound/ref.h"
