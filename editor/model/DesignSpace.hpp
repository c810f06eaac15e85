/*
 * Turns a window size into one scale and two margins, then uses them to carry window positions
 * back into design units.
 */
#pragma once
// The fixed 980 x 750 design space, scaled uniformly and centred in the window.

namespace z808::ui {

inline constexpr double kDesignWidth = 980.0;
inline constexpr double kDesignHeight = 750.0;

struct DesignMapping {
    double scale = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;

    static DesignMapping forWindow(double width, double height)
    {
        DesignMapping m;
        const double gh = height / kDesignHeight;
        const double gw = width / kDesignWidth;
        // The smaller ratio lets both sides fit: 1960 x 1125 gives 2 and 1.5, so the scale is 1.5
        // and offsetX 245.
        const double g = gh < gw ? gh : gw;
        // A zero scale would make toDesignX and toDesignY divide by zero.
        if (!(g > 0.0)) {
            m.scale = 1.0;
            m.offsetX = (width - kDesignWidth) / 2.0;
            m.offsetY = (height - kDesignHeight) / 2.0;
            return m;
        }
        m.scale = g;
        m.offsetX = (width - kDesignWidth * g) / 2.0;
        m.offsetY = (height - kDesignHeight * g) / 2.0;
        return m;
    }

    double toDesignX(double px) const { return (px - offsetX) / scale; }
    double toDesignY(double py) const { return (py - offsetY) / scale; }
};

} // namespace z808::ui
