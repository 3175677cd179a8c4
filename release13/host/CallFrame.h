// Pieces of the call frame that the host functions of release 1.3 share.
#pragma once

namespace release13 {

// The argument-count message box of the play functions: format (one %d for count) is
// formatted into a 512-character buffer, cut short when longer, and shown with no caption.
void ShowArgumentCountMessage(const char* format, int count);

}  // namespace release13
