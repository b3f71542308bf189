// Texts of the VISA and VXIplug&play status codes.
#pragma once

#include "visa.h"

namespace simvisa {

// The text for a known code, or nullptr.
const char* knownStatusDescription(ViStatus status);

}  // namespace simvisa
