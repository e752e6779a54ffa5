/*
 * Looks pictures up by name through a fixed table. For each picture the table holds the hash of
 * its identifier and of its file name, with the addresses of its data pointer and size.
 */
#include "EmbeddedResources.h"

namespace EmbeddedResources
{
namespace
{
struct Entry
{
    unsigned int resourceKey;
    unsigned int fileKey;
    const char* const* data;
    const int* size;
};

// Stores the addresses, not the values, of the pointer and size, which are read only at lookup, so
// the table does not depend on when another file initialises them.
#define VQM_RESOURCE(name, file)                                        \
 {                                                                      \
  hashResourceName (#name), hashResourceName (file), &name, &name##Size \
 }

const Entry entries[] = {
    VQM_RESOURCE (settingsBackButtonPng, "settings_back_button.png"),
    VQM_RESOURCE (patchPinPng, "patch_pin.png"),
    VQM_RESOURCE (settingsBackgroundPng, "settings_background.png"),
    VQM_RESOURCE (spareButtonPng, "spare_button.png"),
    VQM_RESOURCE (cablePlugPng, "cable_plug.png"),
    VQM_RESOURCE (helpButtonPng, "help_button.png"),
    VQM_RESOURCE (needlePng, "needle.png"),
    VQM_RESOURCE (editorBackgroundPng, "editor_background.png"),
    VQM_RESOURCE (spareIconPng, "spare_icon.png"),
    VQM_RESOURCE (setupButtonPng, "setup_button.png"),
    VQM_RESOURCE (setupButtonDownPng, "setup_button_down.png"),
    VQM_RESOURCE (setupButtonOverPng, "setup_button_over.png"),
    VQM_RESOURCE (loadButtonPng, "load_button.png"),
    VQM_RESOURCE (loadButtonDownPng, "load_button_down.png"),
    VQM_RESOURCE (loadButtonOverPng, "load_button_over.png"),
    VQM_RESOURCE (presetButtonPng, "preset_button.png"),
    VQM_RESOURCE (presetButtonDownPng, "preset_button_down.png"),
};

#undef VQM_RESOURCE
} // namespace

const char* findResource (const char* resourceNameUTF8, int& dataSizeInBytes)
{
    dataSizeInBytes = 0;
    if (resourceNameUTF8 == nullptr || *resourceNameUTF8 == 0)
        return nullptr;

    const unsigned int h = hashResourceName (resourceNameUTF8);
    // Either key may match, and the first matching entry wins, so names sharing a hash return the
    // earlier entry.
    for (const auto& e : entries)
        if (h == e.resourceKey || h == e.fileKey)
        {
            dataSizeInBytes = *e.size;
            return *e.data;
        }
    return nullptr;
}
} // namespace EmbeddedResources
