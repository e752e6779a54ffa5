#pragma once

// The plug-in's pictures, compiled in as complete PNG files (8 bits per
// sample, not interlaced). Turn one into an image with
//   juce::ImageCache::getFromMemory(EmbeddedResources::needlePng, EmbeddedResources::needlePngSize)
// The arrays are read-only and may be read from any thread.
namespace EmbeddedResources
{
extern const char* const settingsBackButtonPng; // 214 x 37 RGBA: dark bar "Done"
extern const int settingsBackButtonPngSize;
extern const char* const patchPinPng; // 27 x 27 RGBA: socket with a bright ring
extern const int patchPinPngSize;
extern const char* const settingsBackgroundPng; // 640 x 480 RGB: routing panel background
extern const int settingsBackgroundPngSize;
extern const char* const spareButtonPng; // 214 x 37 RGBA: second bar variant
extern const int spareButtonPngSize;
extern const char* const cablePlugPng; // 21 x 22 RGBA: dark plug
extern const int cablePlugPngSize;
extern const char* const helpButtonPng; // 24 x 24 RGBA: grey question mark
extern const int helpButtonPngSize;
extern const char* const needlePng; // 84 x 9 RGBA: cover over the needle's pivot
extern const int needlePngSize;
extern const char* const editorBackgroundPng; // 640 x 480 RGB: editor background with meter face
extern const int editorBackgroundPngSize;
extern const char* const spareIconPng; // 24 x 28 RGB: question mark on a light square
extern const int spareIconPngSize;
extern const char* const setupButtonPng; // 56 x 56 RGBA keys: normal, down, over
extern const int setupButtonPngSize;
extern const char* const setupButtonDownPng;
extern const int setupButtonDownPngSize;
extern const char* const setupButtonOverPng;
extern const int setupButtonOverPngSize;
extern const char* const loadButtonPng;
extern const int loadButtonPngSize;
extern const char* const loadButtonDownPng;
extern const int loadButtonDownPngSize;
extern const char* const loadButtonOverPng;
extern const int loadButtonOverPngSize;
extern const char* const presetButtonPng; // 71 x 72 RGBA: dim lamp
extern const int presetButtonPngSize;
extern const char* const presetButtonDownPng; // 71 x 72 RGBA: lit lamp
extern const int presetButtonDownPngSize;

// Finds a picture by name: its resource name (e.g. "needlePng") or its file
// name (e.g. "needle.png"). Returns the bytes and sets dataSizeInBytes, or
// returns nullptr and sets it to 0 for a null, empty or unknown name.
// Names are matched by a 32-bit hash only, as in JUCE's binary resources.
const char* findResource (const char* resourceNameUTF8, int& dataSizeInBytes);

// Hash used by findResource: h = 31 * h + c over the bytes, each taken as a
// signed 8-bit value, modulo 2^32.
constexpr unsigned int hashResourceName (const char* name)
{
    unsigned int h = 0;
    if (name != nullptr)
        for (; *name != 0; ++name)
            h = 31u * h + (unsigned int) (signed char) *name;
    return h;
}
} // namespace EmbeddedResources
