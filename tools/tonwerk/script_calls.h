// A script's play calls, explained: the library answers a wrong call with silence, so run
// says, with the script's file:line, why a call plays nothing, as play explains its request.
#pragma once

namespace tonwerk::tool {

class Host;

// Replaces the state's merrow_PlaySoundFile and merrow_PlaySingleSoundFile with functions that
// call the release's own and then say, for each call:
// - that it has a number of arguments the function does not take (after release 1.3's own
//   message box);
// - why a configured call selects no sound: its configuration lies outside the Assets folder
//   or is missing (with the name probably meant), or no sound has the index.
// Files that fail to load are the display's to show. host must outlive the state.
void ExplainPlayCalls(Host& host);

}  // namespace tonwerk::tool
