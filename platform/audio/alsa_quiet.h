// ALSA, which SDL loads for the device, prints its own errors to stderr (a missing card, an
// unknown PCM: a dozen lines before the host can say that there is no device). The reason
// reaches the host through SDL's error text anyway.
#pragma once

namespace tonwerk::audio::detail {

// Gives ALSA an error handler that prints nothing, when ALSA is there to load; once per
// process, before SDL's audio starts.
void QuietAlsaErrors();

}  // namespace tonwerk::audio::detail
