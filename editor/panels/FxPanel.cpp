/*
 * Draws the FX strip: title, status lamp, seven knobs and six side-mode buttons. In drawFxPanel()
 * the title is a live piece, the frame, texts, lamp and buttons are steady, and the knobs are
 * offered to both passes. What is shown follows from the context's parameters, hover state and
 * clock, and nothing is kept between calls.
 */
#include "editor/panels/Panels.hpp"

#include "editor/model/PanelLogic.hpp"
#include "engine/Params.hpp"

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

struct FxKnob {
    ParamId param;
    float x;
    const char* label;
};

// Centres step by 135, from 105 to 915. The divider at 575 falls between WIDTH and DUCK and sets
// the last three knobs apart, so inserting a knob means moving it too.
constexpr FxKnob kFxKnobs[] = {
    {kCrush, 105.0f, "CRUSH"}, {kFold, 240.0f, "FOLD"},      {kFuzz, 375.0f, "FUZZ"},
    {kWidth, 510.0f, "WIDTH"}, {kSideDepth, 645.0f, "DUCK"}, {kSideRate, 780.0f, "RATE"},
    {kSideRec, 915.0f, "REC"},
};
constexpr float kFxKnobY = 534.0f;

void line(V& vg, float x0, float y0, float x1, float y1, DGL::Color colour)
{
    vg.beginPath();
    vg.moveTo(x0, y0);
    vg.lineTo(x1, y1);
    vg.strokeColor(colour);
    vg.strokeWidth(1.0f);
    vg.stroke();
}

void drawStatusLamp(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const FxLamp lamp = fxLamp(c.params);

    vg.beginPath();
    vg.circle(930.0f, 474.0f, 3.2f);
    vg.fillColor(lamp.lit ? rgba(p.accent, 255) : rgba(p.unlit, 255));
    vg.fill();

    // Words other than Clean and Active fall back to the muted colour.
    const DGL::Color word = lamp.word == LampWord::Clean    ? rgba(p.accentHot, 255)
                            : lamp.word == LampWord::Active ? rgba(p.accent, 255)
                                                            : rgba(p.textMuted, 255);
    drawText(c, c.fonts.rajdhani, 6.5f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, word, 921.0f, 474.0f,
             lampWordText(lamp.word));
}

void drawSideModeButtons(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const int selected = selectedSideMode(c.params[kSideMode]);

    // The index h stands for the same mode in selectedSideMode(), hoverProfile and
    // kSideModeButtons. Selection wins over hover.
    for (int h = 0; h < 6; ++h) {
        const bool isSelected = h == selected;
        const float x = static_cast<float>(kSideModeLeft + kSideModeColumn * h);
        vg.beginPath();
        vg.roundedRect(x, static_cast<float>(kSideModeTop), 41.0f, 15.0f, 2.5f);
        if (isSelected)
            vg.fillColor(rgba(p.accent, 42));
        else
            vg.fillColor(rgba(p.surfaceInset, c.hoverProfile == h ? 235 : 150));
        vg.fill();
        vg.strokeColor(isSelected ? rgba(p.accent, 220) : rgba(p.border, 90));
        vg.strokeWidth(1.0f);
        vg.stroke();

        // 20.5 is half the button's width. The height 473.5 is a literal, so moving kSideModeTop
        // means moving it as well.
        drawText(c, c.fonts.rajdhani, 7.0f, 0.8f, V::ALIGN_CENTER | V::ALIGN_MIDDLE,
                 isSelected ? rgba(p.accentHot, 255) : rgba(p.textMuted, 255), x + 20.5f, 473.5f,
                 kSideModeButtons[h].label);
    }
}

} // namespace

void drawFxPanel(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const int leftTop = V::ALIGN_LEFT | V::ALIGN_TOP;

    if (c.draws(Piece::Steady))
        drawModulePanel(c, 28.0f, 462.0f, 924.0f, 122.0f);
    if (c.draws(Piece::ModuleTitle))
        drawPulsingTitle(c, c.fonts.rajdhani, 14.0f, 1.0f, leftTop, titlePulse(c.animClock), 44.0f, 463.0f,
                         "FX MODULE");

    if (c.draws(Piece::Steady)) {
        drawText(c, -1, 7.5f, 1.1f, leftTop, rgba(p.textMuted, 255), 164.0f, 470.0f,
                 "CRUSH / FOLD / FUZZ / WIDTH   -   POST DISTORTION");

        // CachedInputs carries this same yes or no; with a different threshold there, SIDE could
        // keep its old colour in the cached picture.
        const bool ducking = c.params[kSideDepth] > 0.001f;
        drawText(c, c.fonts.rajdhani, 8.5f, 1.4f, leftTop, ducking ? rgba(p.accentHot, 255) : rgba(p.textMuted, 255),
                 580.0f, 470.0f, "SIDE");

        drawStatusLamp(c);

        vg.lineCap(V::BUTT);
        line(vg, 42.0f, 486.0f, 938.0f, 486.0f, rgba(p.border, 90));
        line(vg, 575.0f, 494.0f, 575.0f, 572.0f, rgba(p.border, 110));
    }

    // There is no layer check here: a highlighted knob's halo and texts are live while its body is
    // steady, so each knob has to be offered to both passes.
    for (const FxKnob& k : kFxKnobs)
        drawStandardKnob(c, k.param, k.x, kFxKnobY, k.label);

    if (c.draws(Piece::Steady))
        drawSideModeButtons(c);
}

} // namespace z808::ui
