// Preset switch (selection, blinking, layout, name strip) and error popup.
#include "ErrorPopup.h"
#include "MouseGesture.h"
#include "PMPluginData.h"
#include "PresetSwitch.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using TestSupport::ChangeCounter;
using TestSupport::deliverMessages;

namespace
{
// The editor's switch: buttons at y 259, name strip at y 108, 17 high, 350 wide.
struct Switch
{
    explicit Switch (const juce::StringArray& names)
    {
        presets.setBounds (145, 100, 350, 350);
        presets.setPresetNames (names);
        presets.addChangeListener (&changes);
    }
    ~Switch() { presets.removeChangeListener (&changes); }

    std::vector<bool> toggles() const
    {
        std::vector<bool> t;
        for (int i = 0; i < presets.getNumButtons(); ++i)
            t.push_back (presets.getButton (i)->getToggleState());
        return t;
    }

    PresetSwitch presets{ 259, 108, 17 };
    ChangeCounter changes;
};

// Lays text out with the default typeface and counts the characters laid
// out, while it is the default look and feel's typeface for every font.
class CountingTypeface : public juce::Typeface
{
public:
    explicit CountingTypeface (juce::Typeface::Ptr face)
        : juce::Typeface (face->getName(), face->getStyle()), inner (face)
    {
    }
    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override
    {
        laidOut += text.length();
        return inner->getStringWidth (text);
    }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override
    {
        laidOut += text.length();
        inner->getGlyphPositions (text, glyphs, xOffsets);
    }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override { return inner->getOutlineForGlyph (glyph, path); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float height) override
    {
        return inner->getEdgeTableForGlyph (glyph, t, height);
    }
    bool isHinted() const override { return inner->isHinted(); }

    juce::int64 laidOut = 0;

private:
    juce::Typeface::Ptr inner;
};

struct CountingLookAndFeel : juce::LookAndFeel_V4
{
    CountingLookAndFeel()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (this);
        juce::Typeface::clearTypefaceCache();
    }
    ~CountingLookAndFeel() override
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        if (face == nullptr)
            face = new CountingTypeface (juce::Font::getDefaultTypefaceForFont (font));
        return face;
    }
    juce::int64 laidOut() const { return face != nullptr ? face->laidOut : 0; }

    juce::ReferenceCountedObjectPtr<CountingTypeface> face;
};

bool anyPixelDrawn (const juce::Image& image, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return true;
    return false;
}

// The columns of the area in which anything is drawn, from the first to the last.
juce::Range<int> drawnColumns (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Range<int> columns;
    for (int x = area.getX(); x < area.getRight(); ++x)
        if (anyPixelDrawn (image, { x, area.getY(), 1, area.getHeight() }))
            columns = columns.isEmpty() ? juce::Range<int> (x, x + 1) : columns.getUnionWith (x + 1);
    return columns;
}

juce::Image draw (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds());
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// A popup as the editor places it.
struct Popup
{
    explicit Popup (const juce::String& message) : popup (message) { popup.setBounds (50, 20, 540, 150); }
    ErrorPopup popup;
};

// What a text drawn as the popup draws its message shows, laid out by JUCE:
// the characters inside the popup's text area, in order, blanks left out, and
// the number of lines they are on.
struct PopupText
{
    explicit PopupText (const juce::String& text)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (juce::Font(), text, 5.0f, 0.0f, 530.0f, 150.0f, juce::Justification::centred, 10, 1.0f);
        const juce::Rectangle<float> area (4.5f, -0.5f, 531.0f, 151.0f);
        std::set<float> baselines;
        for (const auto& glyph : glyphs)
            if (! glyph.isWhitespace() && area.contains (glyph.getBounds()))
            {
                visible << juce::String::charToString (glyph.getCharacter());
                baselines.insert (glyph.getBaselineY());
            }
        lines = (int) baselines.size();
    }

    juce::String visible;
    int lines = 0;
};

juce::String withoutBlanks (const juce::String& text)
{
    return text.removeCharacters (" \t\r\n");
}
} // namespace

TEST (PresetSwitch, SelectingPresets)
{
    struct Case
    {
        const char* name;
        int index;
        bool notify;
        bool changed;
        int messages;
        std::vector<bool> toggles;
    };
    const std::vector<Case> cases = {
        { "same index", 0, true, false, 0, { true, false, false } },
        { "new index, notify", 2, true, true, 1, { false, false, true } },
        { "new index, silent", 1, false, true, 0, { false, true, false } },
        { "index without button", 7, true, true, 1, { false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Switch s ({ "Studio", "Hall", "Car" });
        EXPECT_EQ (s.presets.setCurrentPreset (c.index, c.notify), c.changed);
        // Blinking, silent or not. The blink comes on the clock: stopped, so
        // that a machine slow to deliver the message turns no button over.
        const bool blinking = s.presets.isTimerRunning();
        s.presets.stopTimer();
        deliverMessages();
        EXPECT_EQ (s.presets.getCurrentPreset(), c.changed ? c.index : 0);
        EXPECT_EQ (s.changes.count, c.messages);
        EXPECT_EQ (s.toggles(), c.toggles);
        EXPECT_EQ (blinking, c.changed);
    }
}

TEST (PresetSwitch, ClicksSelectAndAClickOnTheCurrentPresetSendsNothing)
{
    Switch s ({ "Studio", "Hall", "Car" });
    s.presets.getButton (1)->triggerClick();
    deliverMessages();
    EXPECT_EQ (s.presets.getCurrentPreset(), 1);
    EXPECT_EQ (s.changes.count, 1);

    s.presets.setBusy (false);
    s.presets.getButton (1)->triggerClick();
    deliverMessages();
    EXPECT_EQ (s.changes.count, 1);
    EXPECT_FALSE (s.presets.isTimerRunning());
    EXPECT_EQ (s.toggles(), (std::vector<bool>{ false, true, false }));
}

TEST (PresetSwitch, BlinkingEndsWithTheTogglesRestored)
{
    Switch s ({ "Studio", "Hall" });
    s.presets.setCurrentPreset (1, false);
    EXPECT_EQ (s.presets.getTimerInterval(), 200);
    // Ticks driven by hand: each one turns the current button over.
    for (bool lit : { false, true, false })
    {
        s.presets.timerCallback();
        EXPECT_EQ (s.toggles(), (std::vector<bool>{ false, lit })); // only the current one blinks
    }

    s.presets.setBusy (true); // already blinking: keeps going
    EXPECT_TRUE (s.presets.isTimerRunning());
    s.presets.setBusy (false);
    EXPECT_FALSE (s.presets.isTimerRunning());
    EXPECT_EQ (s.toggles(), (std::vector<bool>{ false, true }));

    // New names rebuild the buttons and keep the current preset.
    s.presets.setPresetNames ({ "A", "B", "C" });
    EXPECT_EQ (s.toggles(), (std::vector<bool>{ false, true, false }));
}

TEST (PresetSwitch, ButtonRowIsCentred)
{
    const std::vector<std::vector<int>> expectedX = {
        { 139 },
        { 95, 183 },
        { 51, 139, 227 },
        { 7, 95, 183, 271 },
        { -36, 52, 140, 228, 316 },
    };
    for (size_t n = 1; n <= expectedX.size(); ++n)
    {
        SCOPED_TRACE (n);
        juce::StringArray names;
        for (size_t i = 0; i < n; ++i)
            names.add ("Preset " + juce::String ((int) i));
        Switch s (names);
        ASSERT_EQ (s.presets.getNumButtons(), (int) n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ (s.presets.getButton ((int) i)->getBounds(), juce::Rectangle<int> (expectedX[n - 1][i], 259, 71, 72));
    }
}

TEST (PresetSwitch, NameStripShowsOnlyAPresetThatHasAButton)
{
    const juce::Rectangle<int> strip (10, 108, 330, 17);
    Switch s ({ "Studio", "Hall" });
    EXPECT_TRUE (anyPixelDrawn (s.presets.createComponentSnapshot (s.presets.getLocalBounds()), strip));

    s.presets.setCurrentPreset (5, false);
    s.presets.setBusy (false);
    EXPECT_FALSE (anyPixelDrawn (s.presets.createComponentSnapshot (s.presets.getLocalBounds()), strip));

    s.presets.setPresetNames ({});
    EXPECT_EQ (s.presets.getNumButtons(), 0);
    s.presets.setCurrentPreset (0, false);
    EXPECT_FALSE (anyPixelDrawn (s.presets.createComponentSnapshot (s.presets.getLocalBounds()), strip));
}

TEST (ErrorPopup, ShowsItsMessageUntilClicked)
{
    const juce::String message = "Preset bank not found: /tmp/missing.vintrafelsorQMPresetBank";
    ErrorPopup popup (message);
    popup.setBounds (50, 20, 540, 150);
    popup.setVisible (true);
    EXPECT_EQ (popup.getMessage(), message);

    const auto image = popup.createComponentSnapshot (popup.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0); // rounded corner
    EXPECT_EQ (image.getPixelAt (3, 75), juce::Colours::white);
    EXPECT_TRUE (anyPixelDrawn (image, { 5, 60, 530, 30 }));

    TestSupport::MouseGesture click (popup);
    click.press ({ 270, 75 });
    click.release ({ 270, 75 });
    EXPECT_FALSE (popup.isVisible());
    EXPECT_EQ (popup.getBounds(), juce::Rectangle<int> (50, 20, 540, 150));
}

TEST (ErrorPopup, ALongMessageShowsItsStartAndTheEndItNames)
{
    // Whatever the popup leaves out, the end (where a message names a file)
    // is on screen, and the popup's lines are filled, not left empty.
    const auto path = "Preset bank not found: /home/user/" + juce::String::repeatedString ("Banks/", 174763)
        + "Kirche.vintrafelsorQMPresetBank";
    PMPluginData queue;
    queue.addErrorMessage (path);
    juce::StringArray loaderLines ("Couldn't load Presetbank:"), shortLines;
    for (int i = 0; i < 100; ++i)
        loaderLines.add ("Impulse file not found: /banks/impulse " + juce::String (i) + ".wav");
    for (int i = 1; i <= 11; ++i)
        shortLines.add ("line " + juce::String (i));

    const struct
    {
        const char* what;
        juce::String message;
        const char* start;
        const char* end;
    } cases[] = {
        { "a path of a megabyte", path, "Preset bank not found: /home/user/Banks/", "Banks/Kirche.vintrafelsorQMPresetBank" },
        { "the same, as the queue keeps it", queue.getErrorMessages()[0], "Preset bank not found: /home/user/Banks/",
          "Banks/Kirche.vintrafelsorQMPresetBank" },
        { "a loader's hundred lines", loaderLines.joinIntoString ("\n"), "Couldn't load Presetbank:",
          "Impulse file not found: /banks/impulse 99.wav" },
        { "eleven lines, one more than the popup has", shortLines.joinIntoString ("\n"), "line 1\n", "line 10\nline 11" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Popup p (c.message);
        const auto shown = p.popup.getShownText();
        EXPECT_TRUE (shown.contains (PMPluginData::elision)) << shown;

        const PopupText text (shown);
        EXPECT_TRUE (text.visible.startsWith (withoutBlanks (c.start))) << text.visible;
        EXPECT_TRUE (text.visible.endsWith (withoutBlanks (c.end))) << text.visible;
        EXPECT_GE (text.lines, 9) << shown;

        // What is drawn is that text, which a popup shows as it is.
        Popup same (shown);
        EXPECT_EQ (same.popup.getShownText(), shown);
        EXPECT_TRUE (samePixels (draw (p.popup), draw (same.popup)));
    }
}

TEST (ErrorPopup, AMessageThatFitsIsShownAsItIs)
{
    juce::StringArray tenLines;
    for (int i = 1; i <= 10; ++i)
        tenLines.add ("line " + juce::String (i));

    for (const auto& message : {
             juce::String(),
             juce::String ("Preset bank not found: /tmp/missing.vintrafelsorQMPresetBank"),
             juce::String ("Couldn't load Presetbank:\nImpulse bigger than 1323000 samples."),
             tenLines.joinIntoString ("\n"),
             juce::String (juce::CharPointer_UTF8 ("Couldn't load Presetbank:\r\nImpulse\xc2\xa0"
                                                   "file /x.wav  ")),
             juce::String::repeatedString ("far seats, ", 45) + "end.",
         })
    {
        SCOPED_TRACE (message.quoted());
        Popup p (message);
        EXPECT_EQ (p.popup.getShownText(), message);
    }
}

TEST (PresetSwitch, ANameCutBeforeItIsLaidOutEndsInAnEllipsis)
{
    // 500 letters with 20 combining marks each: the first 512 characters,
    // all that is laid out, are 25 letters, which fit the strip.
    const auto letter = "a" + juce::String::repeatedString (juce::CharPointer_UTF8 ("\xcc\x81"), 20);
    const auto name = juce::String::repeatedString (letter, 500);
    const juce::Rectangle<int> strip (10, 108, 330, 17);

    Switch whole{ juce::StringArray (name) }, start{ juce::StringArray (name.substring (0, 512)) };
    const auto wholeColumns = drawnColumns (draw (whole.presets), strip);
    const auto startColumns = drawnColumns (draw (start.presets), strip);
    ASSERT_LT (startColumns.getLength(), 250) << "the start does not fit the strip";

    // Centred, the name is drawn wider on both sides by the ellipsis.
    EXPECT_LT (wholeColumns.getStart(), startColumns.getStart() - 3);
    EXPECT_GT (wholeColumns.getEnd(), startColumns.getEnd() + 3);
}

TEST (PresetSwitch, ManyPresetsGetTheButtonsInTheMiddleOfTheRow)
{
    // 100001 presets: buttons exist for the 64 in the middle of the row,
    // each where the full row would put it; the switch shows five of them.
    juce::StringArray names;
    for (int i = 0; i < 100001; ++i)
        names.add ("Preset " + juce::String (i));
    Switch s (names);
    EXPECT_EQ (s.presets.getNumButtons(), 64);
    for (int preset : { 49967, 50032, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        EXPECT_EQ (s.presets.getButton (preset), nullptr) << preset;
    const int rowStart = (350 + 27 - 88 * 100001) / 2 - 5;
    for (int preset : { 49968, 49998, 50000, 50002, 50031 })
    {
        SCOPED_TRACE (preset);
        ASSERT_NE (s.presets.getButton (preset), nullptr);
        EXPECT_EQ (s.presets.getButton (preset)->getBounds(), juce::Rectangle<int> (rowStart + 88 * preset, 259, 71, 72));
    }
    EXPECT_EQ (s.presets.getButton (50000)->getX(), 140); // the middle one in the middle

    s.presets.getButton (50001)->triggerClick();
    deliverMessages();
    EXPECT_EQ (s.presets.getCurrentPreset(), 50001);
    EXPECT_EQ (s.changes.count, 1);
    s.presets.setBusy (false);
    EXPECT_TRUE (s.presets.getButton (50001)->getToggleState());
    EXPECT_FALSE (s.presets.getButton (50000)->getToggleState());

    // A preset beyond the buttons still has its name drawn.
    const juce::Rectangle<int> strip (10, 108, 330, 17);
    s.presets.setCurrentPreset (7, false);
    s.presets.setBusy (false);
    EXPECT_TRUE (anyPixelDrawn (s.presets.createComponentSnapshot (s.presets.getLocalBounds()), strip));
}

TEST (PresetSwitch, LongTextsAreLaidOutOnlyAsFarAsTheyShow)
{
    // A name or message of a megabyte, from a bank file, draws what its
    // first few thousand characters draw (a message: and its last few
    // thousand), and the rest is never laid out.
    const auto text = juce::String::repeatedString ("Concert hall, far seats - ", 40000);
    const auto start = text.substring (0, 3000);
    const auto startAndEnd = start + text.getLastCharacters (3000);

    CountingLookAndFeel counting;
    Switch whole{ juce::StringArray (text) }, cut{ juce::StringArray (start) };
    ErrorPopup wholeMessage (text), cutMessage (startAndEnd);
    for (auto* popup : { &wholeMessage, &cutMessage })
        popup->setBounds (50, 20, 540, 150);

    const auto before = counting.laidOut();
    const auto switchImage = draw (whole.presets);
    const auto popupImage = draw (wholeMessage);
    EXPECT_LT (counting.laidOut() - before, 40000) << "the whole text was laid out";
    EXPECT_TRUE (samePixels (switchImage, draw (cut.presets)));
    EXPECT_TRUE (samePixels (popupImage, draw (cutMessage)));
    EXPECT_TRUE (anyPixelDrawn (popupImage, { 5, 0, 530, 150 }));
}
