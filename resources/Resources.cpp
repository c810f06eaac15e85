// The built-in resources, over the arrays that z808-embed generates at build time.
#include "editor/Resources.hpp"

namespace z808::res {
namespace data {
// Token pasting makes two declarations from one name: rubikLight gives rubikLightData and
// rubikLightSize. The size is a variable of its own because sizeof cannot measure an array
// declared without a bound.
#define Z808_BLOB(name)                         \
    extern const unsigned char name##Data[];    \
    extern const unsigned int name##Size;
#define Z808_ICON(name)                         \
    extern const uint32_t name##Argb[];         \
    extern const int name##Width;               \
    extern const int name##Height;
// These names must match the generated symbols, namespace included; a mismatch shows up only at
// link time.
Z808_BLOB(rubikGlitch)
Z808_BLOB(rubikLight)
Z808_BLOB(chakraPetchBold)
Z808_BLOB(shareTechMono)
Z808_BLOB(rajdhaniBold)
Z808_BLOB(rajdhaniRegular)
Z808_BLOB(logo)
Z808_ICON(icon16)
Z808_ICON(icon32)
Z808_ICON(icon48)
Z808_ICON(icon256)
#undef Z808_BLOB
#undef Z808_ICON
} // namespace data

Blob fontRubikGlitch() { return { data::rubikGlitchData, data::rubikGlitchSize }; }
Blob fontRubikLight() { return { data::rubikLightData, data::rubikLightSize }; }
Blob fontChakraPetchBold() { return { data::chakraPetchBoldData, data::chakraPetchBoldSize }; }
Blob fontShareTechMono() { return { data::shareTechMonoData, data::shareTechMonoSize }; }
Blob fontRajdhaniBold() { return { data::rajdhaniBoldData, data::rajdhaniBoldSize }; }
Blob fontRajdhaniRegular() { return { data::rajdhaniRegularData, data::rajdhaniRegularSize }; }

Blob logoPng() { return { data::logoData, data::logoSize }; }

// Keep equal to the number of cases in appIcon(), whose valid indexes run from 0 to this count
// less one.
int appIconCount() { return 4; }

// The index is a position, not a pixel size: 2 picks icon48, while 48 falls through to the empty
// icon.
Icon appIcon(int index)
{
    switch (index) {
    case 0: return { data::icon16Argb, data::icon16Width, data::icon16Height };
    case 1: return { data::icon32Argb, data::icon32Width, data::icon32Height };
    case 2: return { data::icon48Argb, data::icon48Width, data::icon48Height };
    case 3: return { data::icon256Argb, data::icon256Width, data::icon256Height };
    // Negative indexes land here too, so callers must expect null pixels with zero width and
    // height.
    default: return { nullptr, 0, 0 };
    }
}

} // namespace z808::res
