// The module's only visible symbols: the six host functions under their exported names.
#include "release13/host/merrow_Tonwerk.h"

#include "platform/host_functions.h"

TONWERK_HOST_FUNCTIONS(TONWERK_EXPORT_HOST_FUNCTION, release13)
