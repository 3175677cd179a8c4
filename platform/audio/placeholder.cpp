#include "platform/audio/xaudio2.h"
