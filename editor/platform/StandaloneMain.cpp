// Entry point of the standalone: checks what the framework's host cannot do without,
// then hands over to it.
#include <cstdio>

#include "editor/platform/NativeWindow.hpp"

// The framework's own main, renamed at build time.
int dpfStandaloneMain(int argc, char* argv[]);

int main(int argc, char* argv[])
{
    // Without a display the editor cannot open and the host would run on without one,
    // busy-waiting; say so and stop instead.
    if (!z808::platform::displayAvailable()) {
        std::fputs("ZUNDRA 808: no display to open its window on (is DISPLAY set?)\n", stderr);
        return 1;
    }
    return dpfStandaloneMain(argc, argv);
}
