#include "platform/com.h"
