// Draws the plug-in's pictures and writes them as PNG files into a folder:
//   vqm_imagegen <folder>
// Run by hand when the artwork changes; the PNGs are committed in ui/images
// and embedded at build time. Everything is drawn with JUCE's graphics from
// seeded noise, so a run gives the same pictures every time.
#include <JuceHeader.h>

#include "NeedleCalibration.h"
#include "VuInputLetters.h"
#include "VuMeterData.h"
#include "VuNeedle.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace
{
using juce::Colour;
using juce::Graphics;
using juce::Image;
using juce::Path;
using juce::Point;
using juce::Rectangle;

constexpr float pi = juce::MathConstants<float>::pi;

// The editor's needle meter: widget bounds, pivot below the widget's bottom
// edge, needle length and the calibration table (decibels, angle), as the
// editor has them.
const Rectangle<int> needleBounds (164, 118, 314, 157);
// The pivot sits half a pixel into the centre column. With these bounds, x = 164 + 314 / 2 + 0.5 =
// 321.5, and y is the bottom edge 275 plus 0.5 plus pivotDrop, so the needle turns about a point
// below the widget.
constexpr float pivotDrop = NeedleCalibration::pivotDrop;
constexpr float needleLength = NeedleCalibration::needleLength;
const Point<float> pivot ((float) needleBounds.getX() + (float) (needleBounds.getWidth() / 2) + 0.5f,
                          (float) needleBounds.getBottom() + 0.5f + pivotDrop);
// One table entry held as floats: a reading in decibels and its angle in radians, as polar and the
// Path arcs take it.
struct CalibrationPoint
{
    float decibels;
    float angle;
};
// Copies the shared NeedleCalibration table into float pairs once, at static initialisation. The
// scale drawn here and the needle widget in the preview then read the same decibel-to-angle
// points. Angles are radians clockwise from straight up, the convention of polar below and of
// Path::addCentredArc.
const auto calibration = [] {
    std::array<CalibrationPoint, NeedleCalibration::numPoints> points{};
    for (int i = 0; i < NeedleCalibration::numPoints; ++i)
        points[(size_t) i] = { (float) NeedleCalibration::points[i].decibels, (float) NeedleCalibration::points[i].angle };
    return points;
}();

// Where the editor and the settings panel put things over their pictures.
const Rectangle<int> meterWindow (150, 94, 342, 222); // bezel around face and letter strip
// These sit inside meterWindow with a 6-pixel bezel on every side. The face ends at 100 + 176 =
// 276, where the strip starts, and the strip ends at 310, six pixels above the window's bottom at
// 316.
const Rectangle<int> meterFace (156, 100, 330, 176); // light face, ends where the letters begin
const Rectangle<int> letterStrip (156, 276, 330, 34); // dark strip of the input letters
// Used both for the lighter recess in editorBackground and to place the letters widget in
// editorPreview, so the two always line up.
const Rectangle<int> letterBounds (245, 276, 153, 33);
const Rectangle<int> presetRow (140, 350, 360, 90); // lamps at y 359..431
// Top-left corners of the 56 x 56 key pictures; the seats, labels and preview placement all start
// from these.
const Point<int> setupKey (530, 192), loadKey (58, 192);

// Every text goes through this helper, so the glyph shapes follow the platform's default
// sans-serif face.
juce::Font font (float height, bool bold = false)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
}

// Angle 0 points straight up and angles grow clockwise on screen, because y grows downward. For
// example, angle pi/2 with radius 10 around (0, 0) gives (10, 0), to the right of the centre.
Point<float> polar (Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

//==============================================================================
// Brushed metal: per-row brightness that wanders slowly, long faint streaks
// and fine grain, all from one seed.
void brushedMetal (Image& image, Rectangle<int> area, Colour base, float strength, juce::int64 seed)
{
    // One juce::Random, seeded here, supplies every value in a fixed order: row drift and grain
    // first, then streaks. The same seed repeats the same picture, but changing any loop count or
    // draw order changes every pixel after it. The area is clipped to the image first so the pixel
    // access below stays inside it.
    juce::Random random (seed);
    area = area.getIntersection (image.getBounds());
    const int w = area.getWidth(), h = area.getHeight();
    std::vector<float> field ((size_t) (w * h), 0.0f);

    float rowDrift = 0.0f;
    for (int y = 0; y < h; ++y)
    {
        // Each row keeps 0.7 of the previous row's drift and adds up to ±0.3 of new noise, so
        // brightness wanders slowly down the picture. Each pixel gets half the drift plus up to
        // ±0.1 of grain.
        rowDrift = rowDrift * 0.7f + (random.nextFloat() - 0.5f) * 0.6f;
        for (int x = 0; x < w; ++x)
            field[(size_t) (y * w + x)] = rowDrift * 0.5f + (random.nextFloat() - 0.5f) * 0.2f;
    }

    // Streaks: horizontal runs of a few hundred pixels with soft ends.
    const int numStreaks = w * h / 60;
    // One streak per 60 pixels of area, 5120 for 640 x 480. Length is at least 20 even for narrow
    // areas. x0 can start up to length pixels left of the area, so streaks also run in from the
    // edge; pixels outside the area are skipped.
    for (int s = 0; s < numStreaks; ++s)
    {
        const int y = random.nextInt (h);
        const int length = 20 + random.nextInt (juce::jmax (21, w / 2));
        const int x0 = random.nextInt (w + length) - length;
        const float amount = (random.nextFloat() - 0.5f) * 0.9f;
        for (int i = 0; i < length; ++i)
        {
            const int x = x0 + i;
            if (x < 0 || x >= w)
                continue;
            // Half a sine over the run: zero at both ends and the full amount at the middle, so
            // each streak fades in and out.
            const float envelope = std::sin (pi * (float) i / (float) length);
            field[(size_t) (y * w + x)] += amount * envelope;
        }
    }

    // The field is written straight into the pixels, replacing what was there instead of blending,
    // so this must run before other drawing on the same area. A scaled value v >= 0 brightens base
    // and v < 0 darkens it, and every pixel keeps base's alpha.
    Image::BitmapData data (image, area.getX(), area.getY(), w, h, Image::BitmapData::readWrite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float v = field[(size_t) (y * w + x)] * strength;
            const Colour c = v >= 0.0f ? base.brighter (v) : base.darker (-v);
            data.setPixelColour (x, y, c.withAlpha (base.getAlpha()));
        }
}

// Light from the top left: a soft sheen and darker corners.
void panelLighting (Graphics& g, Rectangle<float> area)
{
    // The linear pass goes from faint white at the top left to darker at the bottom right. The
    // radial vignette is clear at the centre and reaches 35% black at the distance to a corner, so
    // only the corners darken fully.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.10f), area.getX(), area.getY(),
                                             juce::Colours::black.withAlpha (0.18f), area.getRight(), area.getBottom(),
                                             false));
    g.fillRect (area);
    juce::ColourGradient vignette (juce::Colours::transparentBlack, area.getCentreX(), area.getCentreY(),
                                   juce::Colours::black.withAlpha (0.35f), area.getX(), area.getY(), true);
    g.setGradientFill (vignette);
    g.fillRect (area);
}

void screw (Graphics& g, Point<float> centre, float radius, float slotAngle)
{
    // A dark disc 1 pixel larger than the head, with a shadow copy shifted down and right,
    // outlines the screw before the head is filled over it.
    const auto outer = Rectangle<float> (radius * 2.0f + 2.0f, radius * 2.0f + 2.0f).withCentre (centre);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (outer.translated (0.8f, 1.2f));
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillEllipse (outer);

    const auto head = Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (Colour (205, 205, 200), head.getX(), head.getY(),
                                             Colour (70, 70, 72), head.getRight(), head.getBottom(), false));
    g.fillEllipse (head);
    // A radial highlight centred up and left of the middle gives the head a domed shine over its
    // light-to-dark gradient.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.5f), head.getX() + radius * 0.6f,
                                             head.getY() + radius * 0.5f, juce::Colours::transparentWhite,
                                             centre.x, centre.y + radius * 0.3f, true));
    g.fillEllipse (head.reduced (radius * 0.15f));

    Path slot;
    // The slot is built around the origin, 1.6 radii long and 0.26 thick, so the transform can
    // rotate it by slotAngle radians before moving it to centre. Its light edge uses the same
    // transform shifted by (0.4, 0.6).
    slot.addRoundedRectangle (-radius * 0.8f, -radius * 0.13f, radius * 1.6f, radius * 0.26f, radius * 0.1f);
    const auto place = juce::AffineTransform::rotation (slotAngle).translated (centre);
    g.setColour (Colour (35, 35, 36));
    g.fillPath (slot, place);
    g.setColour (juce::Colours::white.withAlpha (0.35f));
    g.strokePath (slot, juce::PathStrokeType (0.6f), place.translated (0.4f, 0.6f));
}

// A recessed or raised rectangular edge of the given width.
// The four screws in the corners of a 640 x 480 window, 16 pixels in, their
// slots at the given angles: top left, top right, bottom left, bottom right.
void cornerScrews (Graphics& g, const std::array<float, 4>& slotAngles)
{
    // Positions are fixed for a 640 x 480 picture, whatever the Graphics target is; both
    // backgrounds have that size.
    const float inset = 16.0f;
    screw (g, { inset, inset }, 7.0f, slotAngles[0]);
    screw (g, { 640.0f - inset, inset }, 7.0f, slotAngles[1]);
    screw (g, { inset, 480.0f - inset }, 7.0f, slotAngles[2]);
    screw (g, { 640.0f - inset, 480.0f - inset }, 7.0f, slotAngles[3]);
}

void bevel (Graphics& g, Rectangle<float> r, float width, bool raised, float strength = 0.5f)
{
    // Draws (int) width one-pixel rings inward from r, each at alpha scaled by 1 - i / width; for
    // width 2, the outer ring is full and the next is half. Raised puts the light colour on the
    // top and left edges, recessed puts it on the bottom and right.
    const Colour light = juce::Colours::white.withAlpha (strength * 0.6f);
    const Colour dark = juce::Colours::black.withAlpha (strength);
    const Colour topLeft = raised ? light : dark, bottomRight = raised ? dark : light;
    for (int i = 0; i < (int) width; ++i)
    {
        const auto e = r.reduced ((float) i);
        const float fade = 1.0f - (float) i / width;
        g.setColour (topLeft.withMultipliedAlpha (fade));
        g.fillRect (e.getX(), e.getY(), e.getWidth(), 1.0f);
        g.fillRect (e.getX(), e.getY(), 1.0f, e.getHeight());
        g.setColour (bottomRight.withMultipliedAlpha (fade));
        g.fillRect (e.getX(), e.getBottom() - 1.0f, e.getWidth(), 1.0f);
        g.fillRect (e.getRight() - 1.0f, e.getY(), 1.0f, e.getHeight());
    }
}

void engravedText (Graphics& g, const juce::String& text, Rectangle<int> box, juce::Font f, Colour colour,
                   juce::Justification just = juce::Justification::centred)
{
    // Three passes in this order: a dark copy one pixel up, a faint light copy one pixel down,
    // then the text on top. Together they make lettering that looks cut into the panel.
    g.setFont (f);
    g.setColour (juce::Colours::black.withAlpha (0.7f));
    g.drawText (text, box.translated (0, -1), just, false);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawText (text, box.translated (0, 1), just, false);
    g.setColour (colour);
    g.drawText (text, box, just, false);
}

void logo (Graphics& g, Rectangle<int> area)
{
    // The product name in light letters, the company name under a hairline.
    auto name = area.removeFromTop (area.getHeight() * 3 / 5);
    // removeFromTop takes the upper three fifths and leaves area as the rest. For the editor's
    // 42-pixel logo, name is 25 high with a 20-point font, and area keeps 17 pixels for the
    // hairline and subtitle.
    g.setFont (font ((float) name.getHeight() * 0.8f, true));
    juce::GlyphArrangement glyphs;
    // The name is fitted right-justified into the width less 36 pixels, which keeps it clear of
    // the 34-pixel badge taken from name's right end below. As a path, the same shape can be
    // filled twice: a shadow one pixel up, then the letters.
    glyphs.addFittedText (font ((float) name.getHeight() * 0.8f, true), "vintrafelsor", (float) name.getX(),
                          (float) name.getY(), (float) name.getWidth() - 36.0f, (float) name.getHeight(),
                          juce::Justification::centredRight, 1);
    Path text;
    glyphs.createPath (text);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillPath (text, juce::AffineTransform::translation (0.0f, -1.0f));
    g.setColour (Colour (214, 214, 210));
    g.fillPath (text);

    // removeFromRight cuts the badge box off the right end of name, and the inset keeps it off the
    // box edges.
    const auto qm = name.removeFromRight (34).reduced (1, 3);
    g.setColour (Colour (200, 50, 30));
    g.fillRoundedRectangle (qm.toFloat(), 3.0f);
    g.setColour (juce::Colours::white);
    g.setFont (font ((float) qm.getHeight() * 0.75f, true));
    g.drawText ("QM", qm, juce::Justification::centred, false);

    g.setColour (juce::Colours::white.withAlpha (0.25f));
    // A one-pixel hairline starts 30 pixels in at the top of the lower part; the subtitle sits 4
    // pixels below it, aligned right.
    g.fillRect ((float) area.getX() + 30.0f, (float) area.getY() + 2.0f, (float) area.getWidth() - 30.0f, 1.0f);
    engravedText (g, "VINTRAFELSOR  HEADPHONE  ROOM", area.withTrimmedTop (4), font (9.5f, true), Colour (165, 165, 160),
                  juce::Justification::centredRight);
}

//==============================================================================
void meterScale (Graphics& g)
{
    const float arcRadius = 166.0f;
    // The scale reads indices 0, 1, 9 and 13 directly, and the percent loop runs to 13, so the
    // table needs at least 14 points. Entry 9 starts the red zone and entry 13 ends the scale.
    const float firstAngle = calibration[0].angle, lastAngle = calibration[13].angle;
    const float redStart = calibration[9].angle;
    const Colour ink (38, 34, 30), red (196, 36, 26);

    // Main arc in black up to 0 dB, then a broad red band to the end.
    Path arc;
    // The red band is a pie segment with outer radius arcRadius + 7 and an inner proportion that
    // puts its inner edge at arcRadius - 0.8. It runs from just under the black arc to 7 pixels
    // outside it.
    arc.addCentredArc (pivot.x, pivot.y, arcRadius, arcRadius, 0.0f, firstAngle, redStart, true);
    g.setColour (ink);
    g.strokePath (arc, juce::PathStrokeType (1.6f));
    Path redBand;
    redBand.addPieSegment (Rectangle<float> (2.0f * (arcRadius + 7.0f), 2.0f * (arcRadius + 7.0f)).withCentre (pivot),
                           redStart, lastAngle, (arcRadius - 0.8f) / (arcRadius + 7.0f));
    g.setColour (red);
    g.fillPath (redBand);

    // A tick at every calibration point; the labelled ones are longer.
    for (const auto& p : calibration)
    {
        // Major ticks run from 2 pixels inside the arc to 13 outside at 2 pixels wide; minor ones
        // run from the arc to 8 outside at 1.4. Points at 0 dB and above are drawn red.
        const bool major = p.decibels == -20 || p.decibels == -10 || p.decibels == -7 || p.decibels == -5
            || p.decibels == -3 || p.decibels == -1 || p.decibels >= 0;
        const float inner = major ? arcRadius - 2.0f : arcRadius;
        const float outer = arcRadius + (major ? 13.0f : 8.0f);
        g.setColour (p.decibels >= 0 ? red : ink);
        g.drawLine (juce::Line<float> (polar (pivot, inner, p.angle), polar (pivot, outer, p.angle)), major ? 2.0f : 1.4f);

        if (major)
        {
            // Positive values get a '+' sign. Labels are centred 24 pixels past the arc, or 22 for
            // positive ones, in a 34 x 16 box, and 0 dB uses the largest font.
            const juce::String label = p.decibels > 0 ? "+" + juce::String ((int) p.decibels)
                                                      : juce::String ((int) p.decibels);
            const auto centre = polar (pivot, arcRadius + (p.decibels > 0 ? 22.0f : 24.0f), p.angle);
            g.setFont (font (p.decibels == 0 ? 14.0f : (p.decibels > 0 ? 11.0f : 12.5f), true));
            g.setColour (p.decibels >= 0 ? red : ink);
            g.drawText (label, Rectangle<float> (34.0f, 16.0f).withCentre (centre), juce::Justification::centred, false);
        }
    }

    // Fine divisions between -20 and -10 dB.
    for (int i = 1; i < 5; ++i)
    {
        // Four short ticks split the angle between the first two table points into fifths, evenly
        // in angle rather than in decibels.
        const float a = firstAngle + (calibration[1].angle - firstAngle) * (float) i / 5.0f;
        g.setColour (ink.withAlpha (0.8f));
        g.drawLine (juce::Line<float> (polar (pivot, arcRadius, a), polar (pivot, arcRadius + 5.0f, a)), 1.0f);
    }

    // Percentage scale under the arc, as on a studio meter.
    Path lower;
    // The percent arc sits 14 pixels inside the main arc; its ticks point inward to 19 inside, and
    // the numbers are centred 26 inside.
    lower.addCentredArc (pivot.x, pivot.y, arcRadius - 14.0f, arcRadius - 14.0f, 0.0f, firstAngle, lastAngle, true);
    g.setColour (ink.withAlpha (0.55f));
    g.strokePath (lower, juce::PathStrokeType (0.9f));
    const int percents[] = { 0, 20, 40, 60, 80, 100 };
    for (int pc : percents)
    {
        // Percent of the 0 dB voltage, placed by interpolating the calibration table.
        const float db = pc == 0 ? -20.0f : 20.0f * std::log10 ((float) pc / 100.0f);
        // pc 0 is placed at -20 dB, because log10(0) has no finite value. For pc 40, db = 20
        // log10(0.4) ≈ -7.96. The loop finds the first point at or above that and interpolates
        // linearly: with neighbours at -10 and -7 dB, it lands 0.68 of the way between their
        // angles. A value above every point leaves angle at firstAngle.
        float angle = firstAngle;
        for (int i = 1; i < 14; ++i)
            if (db <= calibration[i].decibels)
            {
                const auto& a = calibration[i - 1];
                const auto& b = calibration[i];
                angle = a.angle + (db - a.decibels) / (b.decibels - a.decibels) * (b.angle - a.angle);
                break;
            }
        g.drawLine (juce::Line<float> (polar (pivot, arcRadius - 19.0f, angle), polar (pivot, arcRadius - 14.0f, angle)),
                    1.0f);
        g.setFont (font (8.5f));
        g.drawText (juce::String (pc), Rectangle<float> (24.0f, 10.0f).withCentre (polar (pivot, arcRadius - 26.0f, angle)),
                    juce::Justification::centred, false);
    }

    // Lower left, clear of the scale, the preset name and the needle's sweep.
    g.setColour (ink);
    // These texts use fixed pixel boxes on the 640 x 480 picture, not positions derived from the
    // scale.
    g.setFont (font (24.0f, true));
    g.drawText ("VU", Rectangle<int> (168, 226, 60, 28), juce::Justification::centred, false);
    g.setColour (red);
    g.setFont (font (10.0f, true));
    g.drawText ("dB", Rectangle<int> (436, 176, 30, 12), juce::Justification::centred, false);
}

Image editorBackground()
{
    // An opaque 640 x 480 picture. brushedMetal runs first because it overwrites pixels, then
    // everything else is drawn on top through one Graphics context.
    Image image (Image::RGB, 640, 480, true);
    brushedMetal (image, image.getBounds(), Colour (74, 75, 78), 0.22f, 0x5eed01);
    Graphics g (image);
    panelLighting (g, image.getBounds().toFloat());

    // Recessed seats of the two keys and the lamp row.
    for (auto key : { setupKey, loadKey })
    {
        // Each seat is the 56 x 56 key area grown by 5 pixels on every side, a 66 x 66 rounded
        // hollow that the key picture sits in.
        const auto seat = Rectangle<float> ((float) key.x, (float) key.y, 56.0f, 56.0f).expanded (5.0f);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRoundedRectangle (seat, 7.0f);
        bevel (g, seat, 2.0f, false, 0.45f);
    }
    {
        const auto plate = presetRow.toFloat();
        g.setColour (juce::Colours::black.withAlpha (0.18f));
        g.fillRoundedRectangle (plate, 6.0f);
        bevel (g, plate, 2.0f, false, 0.35f);
    }
    // Label boxes start 64 pixels below the key's top and run 76 wide from 10 left of it, which
    // centres them on the 56-pixel key.
    engravedText (g, "ROUTING", Rectangle<int> (setupKey.x - 10, setupKey.y + 64, 76, 14), font (10.0f, true),
                  Colour (170, 170, 166));
    engravedText (g, "BANK", Rectangle<int> (loadKey.x - 10, loadKey.y + 64, 76, 14), font (10.0f, true),
                  Colour (170, 170, 166));
    engravedText (g, "PRESET", Rectangle<int> (presetRow.getX(), presetRow.getBottom() + 4, presetRow.getWidth(), 14),
                  font (10.0f, true), Colour (170, 170, 166));

    // The meter window: a dark bezel around the face and the letter strip.
    const auto window = meterWindow.toFloat();
    // A shadow grown 3 pixels and shifted (1.5, 2.5) goes down first, then the dark vertical
    // gradient, then a 1-pixel light outline half a pixel in so it covers whole pixels.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (window.expanded (3.0f).translated (1.5f, 2.5f), 9.0f);
    g.setGradientFill (juce::ColourGradient (Colour (46, 46, 48), window.getX(), window.getY(),
                                             Colour (18, 18, 19), window.getX(), window.getBottom(), false));
    g.fillRoundedRectangle (window, 7.0f);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.drawRoundedRectangle (window.reduced (0.5f), 7.0f, 1.0f);

    // The face: warm ivory, brighter in the middle, lit from above.
    const auto face = meterFace.toFloat();
    // The face gradient is radial, from 40 pixels below the face top on the pivot's column out to
    // the face's bottom left corner. meterScale then draws over it, so the face must be filled
    // first.
    g.setGradientFill (juce::ColourGradient (Colour (250, 240, 212), pivot.x, face.getY() + 40.0f,
                                             Colour (222, 206, 168), face.getX(), face.getBottom(), true));
    g.fillRect (face);
    meterScale (g);
    g.setColour (Colour (60, 52, 40).withAlpha (0.55f));
    g.setFont (font (8.0f, true));
    g.drawText ("VINTRAFELSOR", Rectangle<int> (168, 254, 60, 10), juce::Justification::centred, false);
    // Inner shadow of the glass and bezel over the face.
    for (int i = 0; i < 6; ++i)
    {
        // Six one-pixel lines along the top and left edges only, with alpha falling from 0.16 by
        // 0.025 per line to 0.035. The shadow reads as light from the top left.
        g.setColour (juce::Colours::black.withAlpha (0.16f - 0.025f * (float) i));
        g.fillRect (face.getX(), face.getY() + (float) i, face.getWidth(), 1.0f);
        g.fillRect (face.getX() + (float) i, face.getY(), 1.0f, face.getHeight());
    }
    // A faint reflection across the upper glass.
    Path glare;
    // The glare covers the full width at the top, reaching 26 pixels down at the right and 34 at
    // the left, with its lower edge bowing down toward the pivot column. Its vertical gradient is
    // clear 50 pixels below the top.
    glare.startNewSubPath (face.getX(), face.getY());
    glare.lineTo (face.getRight(), face.getY());
    glare.lineTo (face.getRight(), face.getY() + 26.0f);
    glare.quadraticTo (pivot.x, face.getY() + 58.0f, face.getX(), face.getY() + 34.0f);
    glare.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.22f), 0.0f, face.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, face.getY() + 50.0f, false));
    g.fillPath (glare);

    // The letter strip: dark, with a slightly lighter recess behind the letters.
    const auto strip = letterStrip.toFloat();
    // The strip is darker at the top. A 2-pixel dark line on its top edge separates it from the
    // face above.
    g.setGradientFill (juce::ColourGradient (Colour (30, 28, 27), 0.0f, strip.getY(), Colour (44, 41, 39), 0.0f,
                                             strip.getBottom(), false));
    g.fillRect (strip);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillRect (strip.getX(), strip.getY(), strip.getWidth(), 2.0f);
    // letterBounds, thinned by 3 pixels top and bottom and widened by 6 on each side, gives (239,
    // 279, 165, 27).
    const auto recess = letterBounds.toFloat().reduced (0.0f, 3.0f).expanded (6.0f, 0.0f);
    g.setColour (Colour (58, 54, 50));
    g.fillRoundedRectangle (recess, 3.0f);
    bevel (g, recess, 2.0f, false, 0.6f);

    // Corner screws.
    cornerScrews (g, { 0.4f, 1.9f, 2.6f, 0.9f });

    logo (g, Rectangle<int> (400, 26, 212, 42));
    return image;
}

//==============================================================================
Image settingsBackground()
{
    // This follows the same order as editorBackground: the metal is written first, then lighting
    // and drawing on top. Its own seed gives a different grain.
    Image image (Image::RGB, 640, 480, true);
    brushedMetal (image, image.getBounds(), Colour (58, 59, 62), 0.22f, 0x5eed02);
    Graphics g (image);
    panelLighting (g, image.getBounds().toFloat());

    // Pin columns of the patch bay (panel coordinates): host inputs at x 136,
    // virtual loudspeakers at 260, ears at 384, host outputs at 496.
    engravedText (g, "from DAW", Rectangle<int> (86, 76, 100, 18), font (14.0f, true), Colour (200, 200, 196));
    // Both label boxes are 100 wide and centred on the pin columns at x 136 and 496. The hairlines
    // below are 60 wide and centred on the same columns.
    engravedText (g, "to DAW", Rectangle<int> (446, 76, 100, 18), font (14.0f, true), Colour (200, 200, 196));
    for (int x : { 136, 496 })
    {
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.fillRect ((float) x - 30.0f, 96.0f, 60.0f, 1.0f);
    }

    // The dark plate of the virtual loudspeakers and the ears.
    const Rectangle<float> plate (230.0f, 92.0f, 190.0f, 300.0f);
    // The shadow is filled shifted by (2, 3). brushedMetal then replaces the plate's own pixels
    // with darker metal from its own seed, so only the offset edge of the shadow stays visible.
    // toNearestInt gives the whole-pixel area the metal needs.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (plate.translated (2.0f, 3.0f), 6.0f);
    brushedMetal (image, plate.toNearestInt(), Colour (36, 36, 38), 0.3f, 0x5eed03);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    g.drawRect (plate, 1.0f);
    bevel (g, plate, 2.0f, true, 0.4f);
    engravedText (g, "IN", Rectangle<int> (241, 99, 40, 16), font (13.0f, true), Colour (205, 205, 200),
                  juce::Justification::centredLeft);
    engravedText (g, "OUT", Rectangle<int> (370, 99, 40, 16), font (13.0f, true), Colour (205, 205, 200),
                  juce::Justification::centredRight);
    // Three small screws, 9 pixels in from the plate's bottom corners and its top centre.
    screw (g, { plate.getX() + 9.0f, plate.getBottom() - 9.0f }, 4.5f, 0.7f);
    screw (g, { plate.getRight() - 9.0f, plate.getBottom() - 9.0f }, 4.5f, 2.2f);
    screw (g, { plate.getCentreX(), plate.getY() + 9.0f }, 4.5f, 1.4f);

    cornerScrews (g, { 1.1f, 0.3f, 2.0f, 2.8f });

    logo (g, Rectangle<int> (400, 20, 212, 40));
    return image;
}

//==============================================================================
Image barButton (Colour body, const juce::String& text)
{
    // A transparent 214 x 37 picture. r is inset 1.5 pixels so the shadow shifted one pixel down
    // stays inside it. The corner radius is half of r's 34-pixel height, which makes a pill shape.
    Image image (Image::ARGB, 214, 37, true);
    Graphics g (image);
    const auto r = image.getBounds().toFloat().reduced (1.5f);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (r.translated (0.0f, 1.0f), r.getHeight() * 0.5f);
    g.setGradientFill (juce::ColourGradient (body.brighter (0.35f), 0.0f, r.getY(), body.darker (0.4f), 0.0f,
                                             r.getBottom(), false));
    g.fillRoundedRectangle (r.reduced (0.5f), r.getHeight() * 0.5f - 0.5f);
    g.setColour (juce::Colours::white.withAlpha (0.25f));
    g.drawRoundedRectangle (r.reduced (1.0f), r.getHeight() * 0.5f - 1.0f, 1.0f);
    g.setFont (font (17.0f, true));
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    // A dark copy of the label one pixel up, then the light label over it.
    g.drawText (text, image.getBounds().translated (0, -1), juce::Justification::centred, false);
    g.setColour (Colour (232, 232, 228));
    g.drawText (text, image.getBounds(), juce::Justification::centred, false);
    return image;
}

Image patchPin()
{
    // 27 x 27, so the centre falls at 13.5; settingsPreview draws it 13 pixels up and left of each
    // pin position. The outer ring's gradient runs light to dark and the inner disc's runs dark to
    // light, which makes the inside read as sunk around the 11-pixel hole.
    Image image (Image::ARGB, 27, 27, true);
    Graphics g (image);
    const auto c = image.getBounds().toFloat().getCentre();
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillEllipse (Rectangle<float> (26.0f, 26.0f).withCentre (c.translated (0.0f, 0.5f)));
    const auto ring = Rectangle<float> (24.0f, 24.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (Colour (245, 245, 240), ring.getX(), ring.getY(), Colour (110, 110, 112),
                                             ring.getRight(), ring.getBottom(), false));
    g.fillEllipse (ring);
    g.setGradientFill (juce::ColourGradient (Colour (120, 120, 122), ring.getX(), ring.getY(), Colour (225, 225, 222),
                                             ring.getRight(), ring.getBottom(), false));
    g.fillEllipse (ring.reduced (3.0f));
    const auto hole = Rectangle<float> (11.0f, 11.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (Colour (0, 0, 0), hole.getX(), hole.getY(), Colour (50, 50, 52),
                                             hole.getRight(), hole.getBottom(), false));
    g.fillEllipse (hole);
    g.setColour (juce::Colours::white.withAlpha (0.5f));
    g.drawEllipse (ring.reduced (0.5f), 0.8f);
    return image;
}

Image cablePlug()
{
    // 21 wide and 22 high: the extra row holds the shadow drawn one pixel below the 19-pixel body
    // centred at (10.5, 10.5). settingsPreview draws it 10 left and 11 up of a pin centre.
    Image image (Image::ARGB, 21, 22, true);
    Graphics g (image);
    const auto c = Point<float> (10.5f, 10.5f);
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    g.fillEllipse (Rectangle<float> (20.0f, 20.0f).withCentre (c.translated (0.0f, 1.0f)));
    const auto body = Rectangle<float> (19.0f, 19.0f).withCentre (c);
    g.setGradientFill (juce::ColourGradient (Colour (95, 95, 98), body.getX(), body.getY(), Colour (14, 14, 15),
                                             body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    // Knurled rim.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // 24 radial strokes, one every 15 degrees, from radius 7 to 9.3, lie between the 12-pixel
    // centre cap and the body's edge.
    for (int i = 0; i < 24; ++i)
    {
        const float a = 2.0f * pi * (float) i / 24.0f;
        g.drawLine (juce::Line<float> (polar (c, 7.0f, a), polar (c, 9.3f, a)), 0.8f);
    }
    g.setGradientFill (juce::ColourGradient (Colour (70, 70, 72), c.x - 4.0f, c.y - 4.0f, Colour (22, 22, 23), c.x + 4.0f,
                                             c.y + 4.0f, false));
    g.fillEllipse (Rectangle<float> (12.0f, 12.0f).withCentre (c));
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.drawEllipse (body.reduced (0.5f), 0.7f);
    return image;
}

Image questionMark (bool rgbOnLight)
{
    // Two separate designs share this function. The opaque 24 x 28 light tile with a raised bevel
    // is written as spare_icon. The transparent 24 x 24 ring with a question mark is written as
    // help_button.
    if (rgbOnLight)
    {
        Image image (Image::RGB, 24, 28, true);
        Graphics g (image);
        g.fillAll (Colour (232, 232, 228));
        bevel (g, image.getBounds().toFloat(), 2.0f, true, 0.4f);
        g.setColour (Colour (90, 90, 92));
        g.setFont (font (22.0f, true));
        g.drawText ("?", image.getBounds(), juce::Justification::centred, false);
        return image;
    }
    Image image (Image::ARGB, 24, 24, true);
    Graphics g (image);
    g.setColour (Colour (128, 124, 118).withAlpha (0.9f));
    g.drawEllipse (image.getBounds().toFloat().reduced (1.5f), 1.6f);
    g.setFont (font (17.0f, true));
    g.setColour (Colour (120, 116, 110));
    g.drawText ("?", image.getBounds().translated (0, 1), juce::Justification::centred, false);
    return image;
}

Image needleCover()
{
    // An 84 x 9 dome: two cubic curves rise from the bottom corners and meet level at (42, 0), and
    // closing the path runs back along the bottom edge. editorPreview passes this picture as the
    // first argument of RnLib::VuNeedle.
    Image image (Image::ARGB, 84, 9, true);
    Graphics g (image);
    Path arc;
    arc.startNewSubPath (0.0f, 9.0f);
    arc.cubicTo (10.0f, 1.5f, 25.0f, 0.0f, 42.0f, 0.0f);
    arc.cubicTo (59.0f, 0.0f, 74.0f, 1.5f, 84.0f, 9.0f);
    arc.closeSubPath();
    g.setGradientFill (juce::ColourGradient (Colour (78, 76, 74), 0.0f, 0.0f, Colour (20, 20, 20), 0.0f, 9.0f, false));
    g.fillPath (arc);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.strokePath (arc, juce::PathStrokeType (0.7f));
    return image;
}

// The three looks of each key; main writes one picture per state for both symbols.
enum class KeyState
{
    normal,
    over,
    down
};

Image key (bool setupSymbol, KeyState state)
{
    Image image (Image::ARGB, 56, 56, true);
    Graphics g (image);
    const auto body = image.getBounds().toFloat().reduced (2.5f);
    // Over uses a lighter pair of gradient colours, and its symbol ink below is brighter; normal
    // and down share the darker pair.
    const Colour top = state == KeyState::over ? Colour (96, 96, 100) : Colour (70, 70, 74);
    const Colour bottom = state == KeyState::over ? Colour (46, 46, 50) : Colour (26, 26, 28);

    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (body.translated (0.0f, 1.5f), 6.0f);
    // Down adds a translucent red fill 1.5 pixels past the body and then a solid red body. The
    // face is inset 3 pixels so a red rim shows around it.
    if (state == KeyState::down)
    {
        // A red rim that glows a little past the key.
        g.setColour (Colour (255, 40, 20).withAlpha (0.35f));
        g.fillRoundedRectangle (body.expanded (1.5f), 7.5f);
        g.setColour (Colour (225, 36, 22));
        g.fillRoundedRectangle (body, 6.0f);
    }
    // When down, the gradient runs the other way, dark at the top, the highlight outline is
    // fainter, and the symbol moves 0.8 pixels lower.
    const auto face = state == KeyState::down ? body.reduced (3.0f) : body;
    g.setGradientFill (juce::ColourGradient (state == KeyState::down ? bottom : top, 0.0f, face.getY(),
                                             state == KeyState::down ? top.darker (0.2f) : bottom, 0.0f,
                                             face.getBottom(), false));
    g.fillRoundedRectangle (face, 5.0f);
    g.setColour (juce::Colours::white.withAlpha (state == KeyState::down ? 0.1f : 0.28f));
    g.drawRoundedRectangle (face.reduced (0.7f), 4.5f, 1.0f);

    const Colour ink = state == KeyState::over ? Colour (240, 240, 236) : Colour (200, 200, 196);
    const auto c = body.getCentre().translated (0.0f, state == KeyState::down ? 0.8f : 0.0f);
    Path symbol;
    if (setupSymbol)
    {
        // Routing: three inputs on the left crossing over to two outputs.
        const float xl = c.x - 11.0f, xr = c.x + 11.0f;
        // Inputs at -10, 0 and +10 from the centre go to outputs at -6 and +6. to maps inputs 0, 1
        // and 2 to outputs 1, 0 and 1, so the top two wires cross. Both control points sit on the
        // centre column at the end heights, so each wire leaves and arrives level.
        const float ys[] = { c.y - 10.0f, c.y, c.y + 10.0f };
        const float yo[] = { c.y - 6.0f, c.y + 6.0f };
        Path wires;
        const int to[] = { 1, 0, 1 };
        for (int i = 0; i < 3; ++i)
        {
            wires.startNewSubPath (xl, ys[i]);
            wires.cubicTo (c.x, ys[i], c.x, yo[to[i]], xr, yo[to[i]]);
        }
        // The wires become a filled outline 2 pixels wide, so they and the end dots form one path.
        // One shadow pass and one ink pass then draw the whole symbol.
        juce::PathStrokeType (2.0f).createStrokedPath (symbol, wires);
        for (float y : ys)
            symbol.addEllipse (xl - 3.5f, y - 3.5f, 7.0f, 7.0f);
        for (float y : yo)
            symbol.addEllipse (xr - 3.5f, y - 3.5f, 7.0f, 7.0f);
        // Non-zero winding, unlike even-odd, does not turn every overlap between wires and dots
        // into a hole.
        symbol.setUsingNonZeroWinding (true);
    }
    else
    {
        // Download arrow onto a tray.
        symbol.addRectangle (c.x - 3.0f, c.y - 14.0f, 6.0f, 13.0f);
        // The shaft is 6 wide and runs from 14 above the centre to 1 above it, overlapping the
        // 20-pixel triangle head, which points down to 8 below the centre. The tray is an open U
        // stroked 2.6 wide with square caps and added as an outline.
        symbol.addTriangle (c.x - 10.0f, c.y - 2.0f, c.x + 10.0f, c.y - 2.0f, c.x, c.y + 8.0f);
        Path tray;
        tray.startNewSubPath (c.x - 14.0f, c.y + 4.0f);
        tray.lineTo (c.x - 14.0f, c.y + 13.0f);
        tray.lineTo (c.x + 14.0f, c.y + 13.0f);
        tray.lineTo (c.x + 14.0f, c.y + 4.0f);
        Path strokedTray;
        juce::PathStrokeType (2.6f, juce::PathStrokeType::mitered, juce::PathStrokeType::square)
            .createStrokedPath (strokedTray, tray);
        symbol.addPath (strokedTray);
        symbol.setUsingNonZeroWinding (true);
    }
    // Same two passes as the other pictures: a dark copy one pixel up, then the ink.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillPath (symbol, juce::AffineTransform::translation (0.0f, -1.0f));
    g.setColour (ink);
    g.fillPath (symbol);
    return image;
}

Image presetLamp (bool lit)
{
    // 71 x 72 pixels: the 68-pixel frame starts at 1.5, which leaves room below for its shadow
    // shifted 1.5 down.
    Image image (Image::ARGB, 71, 72, true);
    Graphics g (image);
    const auto frame = Rectangle<float> (1.5f, 1.5f, 68.0f, 68.0f);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRoundedRectangle (frame.translated (0.0f, 1.5f), 7.0f);
    g.setGradientFill (juce::ColourGradient (Colour (62, 62, 66), 0.0f, frame.getY(), Colour (20, 20, 22), 0.0f,
                                             frame.getBottom(), false));
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.drawRoundedRectangle (frame.reduced (0.7f), 6.5f, 1.0f);

    // The well is the frame inset 9, 50 x 50, and the lens is inset 3 more, 44 x 44.
    const auto well = frame.reduced (9.0f);
    g.setColour (Colour (8, 8, 8));
    g.fillRoundedRectangle (well, 4.0f);

    const auto lens = well.reduced (3.0f);
    if (lit)
    {
        // When lit, an orange halo is filled 2 pixels past the well. The well is then darkened
        // again from 1 pixel inside its edge, leaving a glowing band that straddles the well's
        // edge.
        g.setColour (Colour (255, 80, 20).withAlpha (0.35f));
        g.fillRoundedRectangle (well.expanded (2.0f), 5.0f);
        g.setColour (Colour (8, 8, 8));
        g.fillRoundedRectangle (well.reduced (1.0f), 4.0f);
        // The radial glow runs from pale, 4 pixels above the lens centre, to deep orange at the
        // lens corner. An extra stop at 0.45 keeps the middle bright.
        juce::ColourGradient glow (Colour (255, 214, 150), lens.getCentreX(), lens.getCentreY() - 4.0f,
                                   Colour (236, 62, 18), lens.getX(), lens.getY(), true);
        glow.addColour (0.45, Colour (255, 120, 40));
        g.setGradientFill (glow);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (Colour (120, 34, 24), lens.getCentreX(), lens.getCentreY() - 4.0f,
                                                 Colour (58, 14, 10), lens.getX(), lens.getY(), true));
    }
    g.fillRoundedRectangle (lens, 3.0f);

    // Fine diffuser grid and a glassy highlight on the lens.
    g.setColour (juce::Colours::black.withAlpha (lit ? 0.08f : 0.15f));
    // Dark one-pixel lines every 4 pixels from 3 in, in both directions, are fainter when lit. The
    // highlight over the top half of the lens fades out by the lens centre.
    for (float x = lens.getX() + 3.0f; x < lens.getRight(); x += 4.0f)
        g.fillRect (x, lens.getY(), 1.0f, lens.getHeight());
    for (float y = lens.getY() + 3.0f; y < lens.getBottom(); y += 4.0f)
        g.fillRect (lens.getX(), y, lens.getWidth(), 1.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (lit ? 0.45f : 0.22f), 0.0f, lens.getY(),
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, lens.getCentreY(), false));
    g.fillRoundedRectangle (lens.withHeight (lens.getHeight() * 0.5f).reduced (2.0f, 1.0f), 3.0f);
    return image;
}

// Composes the pictures the way the editor and the routing panel show them,
// with the real needle and letters widgets, to check that they fit.
Image editorPreview (const Image& background, const Image& cover, const Image& help, const Image& setup,
                     const Image& load, const Image& lamp, const Image& litLamp, float gain)
{
    // The RGB background is converted to a new ARGB image. The real widgets are then laid over it
    // at the same rectangles the editor uses, so any mismatch in position or scale shows up here.
    Image image = background.convertedToFormat (Image::ARGB);
    Graphics g (image);

    // The needle gets the cover picture and the same pivotDrop, needleLength and calibration
    // points that meterScale drew from. setLevel takes the gain chosen by main.
    RnLib::VuNeedle needle (cover, pivotDrop, needleLength, 1.0f, 6.0);
    for (const auto& p : calibration)
        needle.addCalibrationPoint (p.decibels, p.angle);
    needle.setBounds (needleBounds);
    needle.setLevel (gain);
    // createComponentSnapshot renders the widget alone into an image, which is then drawn at the
    // widget's own position on the panel.
    g.drawImageAt (needle.createComponentSnapshot (needle.getLocalBounds()), needleBounds.getX(), needleBounds.getY());

    g.setFont (font (17.0f));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // A sample preset name, fitted on one line into a 330-wide box across the face.
    g.drawFittedText ("Studio Room A", 155, 208, 330, 17, juce::Justification::centred, 1, 0.7f);

    VuInputLetters letters;
    // A diagonal routing: channels 0 to 4 each map only to themselves, labelled with the five
    // names given.
    RnLib::ChannelMixerArray<bool> routing (false);
    for (int i = 0; i < 5; ++i)
        routing.set (i, i, true);
    letters.setup ({ "L", "R", "C", "Ls", "Rs" }, routing, 8);
    // One 64-sample block of 8 channels is measured at 48 kHz. It is silent except for one sample
    // on channel 0 and a smaller one on channel 2. The letters are then updated from that meter 12
    // times before the snapshot.
    VuMeterData input (8);
    juce::AudioSampleBuffer block (8, 64);
    block.clear();
    block.setSample (0, 1, 0.02f);
    block.setSample (2, 1, 0.004f);
    input.process (block, 8, 48000.0);
    for (int i = 0; i < 12; ++i)
        letters.updateFromMeter (input);
    letters.setBounds (letterBounds);
    g.drawImageAt (letters.createComponentSnapshot (letters.getLocalBounds()), letterBounds.getX(), letterBounds.getY());

    g.drawImageAt (help, 453, 245);
    g.drawImageAt (setup, setupKey.x, setupKey.y);
    g.drawImageAt (load, loadKey.x, loadKey.y);
    // Lamps go at x 196, 284 and 372 on y 359, the lamp row noted on presetRow; the middle one is
    // drawn lit.
    for (int i = 0; i < 3; ++i)
        g.drawImageAt (i == 1 ? litLamp : lamp, 145 + 51 + 88 * i, 100 + 259);
    return image;
}

Image settingsPreview (const Image& background, const Image& pin, const Image& plug, const Image& back)
{
    Image image = background.convertedToFormat (Image::ARGB);
    Graphics g (image);
    // Pin centres are (33 + column x, 35 + row y). Columns 0, 1 and 3 have eight rows named from
    // names, whose last two are empty. Column 2 has two rows, labelled Left and Right.
    const int columnsX[] = { 103, 227, 351, 463 };
    const std::vector<int> columnsY[] = { { 82, 119, 156, 193, 231, 268, 305, 342 },
                                          { 106, 136, 167, 197, 227, 257, 288, 318 },
                                          { 104, 135 },
                                          { 82, 119, 156, 193, 231, 268, 305, 342 } };
    const char* names[] = { "L", "R", "C", "Lfe", "Ls", "Rs", "", "" };
    g.setFont (font (18.0f));
    for (int c = 0; c < 4; ++c)
        for (size_t i = 0; i < columnsY[c].size(); ++i)
        {
            const int x = 33 + columnsX[c], y = 35 + columnsY[c][i];
            g.drawImageAt (pin, x - 13, y - 13);
            g.setColour (juce::Colours::white);
            const bool left = c == 0 || c == 2;
            const juce::String label = c == 2 ? juce::String (i == 0 ? "Left" : "Right") : juce::String (names[i]);
            // Labels are 106 x 27 boxes placed 12 pixels from the pin's edge. For columns 0 and 2
            // they sit left of the pin, right-justified; otherwise they sit right of it,
            // left-justified.
            g.drawText (label, left ? x - 13 - 12 - 106 : x + 14 + 12, y - 13, 106, 27,
                        left ? juce::Justification::centredRight : juce::Justification::centredLeft, false);
        }
    // One cable from host input 0 to loudspeaker 0.
    const Point<float> a (33.0f + 103.0f, 35.0f + 82.0f), b (33.0f + 227.0f, 35.0f + 106.0f);
    // The cable runs from the first pin of column 0 at (136, 117) to the first of column 1 at
    // (260, 141). Its control points sit a third and two thirds of the way across, at the start
    // and end heights, which gives an S-shaped curve. A dark 8-pixel stroke goes first, then a
    // lighter 4-pixel stroke raised 2 pixels.
    g.drawImageAt (plug, (int) a.x - 10, (int) a.y - 11);
    g.drawImageAt (plug, (int) b.x - 10, (int) b.y - 11);
    Path cable;
    cable.startNewSubPath (a);
    cable.cubicTo (a.x + 0.33f * (b.x - a.x), a.y, a.x + 0.66f * (b.x - a.x), b.y, b.x, b.y);
    g.setColour (Colour (134, 32, 35));
    g.strokePath (cable, juce::PathStrokeType (8.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (Colour (202, 74, 77));
    g.strokePath (cable, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (0.0f, -2.0f));
    // The Done button goes below the patch bay, in the panel's lower middle.
    g.drawImageAt (back, 215, 406);
    return image;
}

bool writePng (const juce::File& folder, const juce::String& name, const Image& image)
{
    const auto file = folder.getChildFile (name);
    // The file is deleted first because juce::FileOutputStream writes on from the end of an
    // existing file; without this, a rerun would append to the old PNG. If opening or encoding
    // fails, the path is reported and false is returned.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.failedToOpen() || ! png.writeImageToStream (image, out))
    {
        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    // Accepts either exactly one folder, or a folder followed by --preview and a second folder.
    // Anything else prints the usage line and exits with 2; failed writes later exit with 1.
    if (argc != 2 && ! (argc == 4 && juce::String (argv[2]) == "--preview"))
    {
        std::fprintf (stderr, "usage: vqm_imagegen <output folder> [--preview <preview folder>]\n");
        return 2;
    }
    // JUCE's GUI side stays initialised for the whole run, covering fonts, image drawing and the
    // component snapshots in the previews.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative argument is resolved against the working directory. createDirectory also succeeds
    // when the folder already exists.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    struct Picture
    {
        const char* file;
        Image image;
    };
    // Every picture is drawn before any is written. The previews reach into this array by
    // position: 0 back button, 1 pin, 2 settings background, 4 plug, 5 help, 6 needle, 7 editor
    // background, 9 and 12 the normal keys, 15 and 16 the lamps. Inserting or reordering entries
    // changes what the previews show.
    const Picture pictures[] = {
        { "settings_back_button.png", barButton (Colour (44, 44, 47), "Done") },
        { "patch_pin.png", patchPin() },
        { "settings_background.png", settingsBackground() },
        { "spare_button.png", barButton (Colour (92, 30, 26), "Done") },
        { "cable_plug.png", cablePlug() },
        { "help_button.png", questionMark (false) },
        { "needle.png", needleCover() },
        { "editor_background.png", editorBackground() },
        { "spare_icon.png", questionMark (true) },
        { "setup_button.png", key (true, KeyState::normal) },
        { "setup_button_down.png", key (true, KeyState::down) },
        { "setup_button_over.png", key (true, KeyState::over) },
        { "load_button.png", key (false, KeyState::normal) },
        { "load_button_down.png", key (false, KeyState::down) },
        { "load_button_over.png", key (false, KeyState::over) },
        { "preset_button.png", presetLamp (false) },
        { "preset_button_down.png", presetLamp (true) },
    };
    bool ok = true;
    // writePng is called before && ok is tested, so every picture is still attempted after one
    // fails; ok only records the failure.
    for (const auto& p : pictures)
        ok = writePng (folder, p.file, p.image) && ok;

    if (argc == 4)
    {
        const auto previews = juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]);
        previews.createDirectory();
        const auto& pic = pictures;
        // Three editor compositions with the needle set to 0, 0.5 and 1, each file named after its
        // gain.
        for (float gain : { 0.0f, 0.5f, 1.0f })
            ok = writePng (previews, "editor_" + juce::String (gain) + ".png",
                           editorPreview (pic[7].image, pic[6].image, pic[5].image, pic[9].image, pic[12].image,
                                          pic[15].image, pic[16].image, gain))
                && ok;
        // A fourth composition at 0.3 is cropped to the meter window plus 8 pixels, (142, 86, 358,
        // 238), and doubled in size to 716 x 476.
        const auto whole = editorPreview (pic[7].image, pic[6].image, pic[5].image, pic[9].image, pic[12].image,
                                          pic[15].image, pic[16].image, 0.3f);
        const auto crop = whole.getClippedImage (meterWindow.expanded (8));
        ok = writePng (previews, "meter_zoom.png",
                       crop.rescaled (crop.getWidth() * 2, crop.getHeight() * 2, Graphics::highResamplingQuality))
            && ok;
        // Every small picture at three times its size on the panel's metal.
        Image sheet (Image::RGB, 760, 820, true);
        // The sheet is 760 x 820 metal with its own seed. Each picture narrower than 640, which
        // skips both backgrounds, is drawn three times its size, left to right with 10-pixel gaps,
        // wrapping when the next one would pass the right edge. For example, the 642-wide back
        // button goes at x 10 and the 81-wide pin at 662. The spare button would end past 760, so
        // it starts a new row at y 10 + 111 + 10 = 131.
        brushedMetal (sheet, sheet.getBounds(), Colour (74, 75, 78), 0.22f, 7);
        {
            // The inner scope ends this Graphics context before the sheet is written out.
            Graphics sg (sheet);
            int x = 10, y = 10, rowHeight = 0;
            for (const auto& p : pictures)
            {
                if (p.image.getWidth() >= 640)
                    continue;
                const int w = p.image.getWidth() * 3, h = p.image.getHeight() * 3;
                if (x + w > sheet.getWidth())
                {
                    x = 10;
                    y += rowHeight + 10;
                    rowHeight = 0;
                }
                sg.drawImage (p.image, x, y, w, h, 0, 0, p.image.getWidth(), p.image.getHeight());
                x += w + 10;
                rowHeight = juce::jmax (rowHeight, h);
            }
        }
        ok = writePng (previews, "sheet.png", sheet) && ok;
        ok = writePng (previews, "settings.png", settingsPreview (pic[2].image, pic[1].image, pic[4].image, pic[0].image))
            && ok;
    }
    return ok ? 0 : 1;
}
