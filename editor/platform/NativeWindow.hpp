#pragma once
// The few window-system services the editor needs, behind one seam per platform.
#include <cstdint>

namespace z808::platform {

// Whether a display is there to open the editor on.
bool displayAvailable();

// For the standalone only (the handler is the whole process's): when the display goes
// away, say so in one line and leave at once, rather than tear down windows and GL
// contexts whose server is gone.
void leaveOnDisplayLoss();

// Puts the application icon on a top-level native window; false when it cannot.
bool setWindowIcon(uintptr_t nativeWindow);

enum class ParentState { Unknown, TopLevel, Embedded };

// Whether the native window sits inside another application's window.
ParentState queryParent(uintptr_t nativeWindow);

// Opens a web or mail link with the desktop's handler, without a shell;
// does nothing (and returns false) when no handler is installed.
bool openLink(const char* url);

} // namespace z808::platform
