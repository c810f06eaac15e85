#pragma once
// Data built into the program: the six fonts, the logo and the application icon.
#include <cstdint>

namespace z808::res {

struct Blob {
    const unsigned char* data;
    unsigned int size;
};

Blob fontRubikGlitch();      // "zundra-glitch"
Blob fontRubikLight();       // "zundra-rubik"
Blob fontChakraPetchBold();  // "zundra-chakra"
Blob fontShareTechMono();    // "zundra-share-mono"
Blob fontRajdhaniBold();     // "zundra-rajdhani"
Blob fontRajdhaniRegular();  // "zundra-rajdhani-regular"

Blob logoPng();              // 368 x 296 RGBA

// The application icon, ARGB32 pixels row by row, at each size it ships in.
struct Icon {
    const uint32_t* argb;
    int width;
    int height;
};
int appIconCount();
Icon appIcon(int index);

} // namespace z808::res
