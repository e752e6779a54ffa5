# Turns the committed PNG pictures into one generated C++ source that defines
# the EmbeddedResources byte arrays. Each entry is "resourceName fileName";
# the order is the order of the arrays in memory.
set(VQM_UI_IMAGES
  "settingsBackButtonPng settings_back_button.png"
  "patchPinPng patch_pin.png"
  "settingsBackgroundPng settings_background.png"
  "spareButtonPng spare_button.png"
  "cablePlugPng cable_plug.png"
  "helpButtonPng help_button.png"
  "needlePng needle.png"
  "editorBackgroundPng editor_background.png"
  "spareIconPng spare_icon.png"
  "setupButtonPng setup_button.png"
  "setupButtonDownPng setup_button_down.png"
  "setupButtonOverPng setup_button_over.png"
  "loadButtonPng load_button.png"
  "loadButtonDownPng load_button_down.png"
  "loadButtonOverPng load_button_over.png"
  "presetButtonPng preset_button.png"
  "presetButtonDownPng preset_button_down.png")

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: cmake -DIMAGE_DIR=... -DOUTPUT=... -P EmbedImages.cmake
  set(text "// Generated from the PNG files in ui/images; do not edit.\n")
  string(APPEND text "#include \"EmbeddedResources.h\"\n\nnamespace EmbeddedResources\n{\n")
  set(index 0)
  foreach(entry ${VQM_UI_IMAGES})
    separate_arguments(parts UNIX_COMMAND "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 file)
    file(READ "${IMAGE_DIR}/${file}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR size "${hexLength} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND text "static const unsigned char data${index}[] = {\n    ${bytes}\n};\n")
    string(APPEND text "const char* const ${name} = reinterpret_cast<const char*>(data${index});\n")
    string(APPEND text "const int ${name}Size = ${size};\n\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND text "} // namespace EmbeddedResources\n")
  file(WRITE "${OUTPUT}.tmp" "${text}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

# Build mode: sets VQM_UI_IMAGE_SOURCES to the generated source.
set(vqm_image_dir ${CMAKE_CURRENT_LIST_DIR})
set(vqm_image_files "")
foreach(entry ${VQM_UI_IMAGES})
  separate_arguments(parts UNIX_COMMAND "${entry}")
  list(GET parts 1 file)
  list(APPEND vqm_image_files ${vqm_image_dir}/${file})
endforeach()
set(VQM_UI_IMAGE_SOURCES ${CMAKE_CURRENT_BINARY_DIR}/EmbeddedResourcesData.cpp)
add_custom_command(
  OUTPUT ${VQM_UI_IMAGE_SOURCES}
  COMMAND ${CMAKE_COMMAND} -DIMAGE_DIR=${vqm_image_dir} -DOUTPUT=${VQM_UI_IMAGE_SOURCES}
          -P ${vqm_image_dir}/EmbedImages.cmake
  DEPENDS ${vqm_image_files} ${vqm_image_dir}/EmbedImages.cmake
  COMMENT "Embedding the user-interface pictures"
  VERBATIM)
