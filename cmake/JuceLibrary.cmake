# JUCE's modules compiled once into one static library, `vqm_juce`, that every
# JUCE-using target links. Debian's JUCE leaves out its bundled zlib, FLAC,
# Ogg/Vorbis, libpng and libjpeg, so the system libraries are linked instead.
find_package(JUCE 7.0.5 EXACT CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(VQM_CODECS REQUIRED IMPORTED_TARGET flac ogg vorbis vorbisenc vorbisfile)

set(vqm_juce_modules
  juce::juce_core juce::juce_events juce::juce_data_structures
  juce::juce_audio_basics juce::juce_audio_formats)
set(vqm_juce_system_libs ZLIB::ZLIB PkgConfig::VQM_CODECS Threads::Threads ${CMAKE_DL_LIBS} rt)

if(NOT VQM_JUCE_MINIMAL)
  find_package(PNG REQUIRED)
  find_package(JPEG REQUIRED)
  pkg_check_modules(VQM_GUI_LIBS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
  list(APPEND vqm_juce_modules
    juce::juce_audio_processors juce::juce_graphics juce::juce_gui_basics
    juce::juce_gui_extra juce::juce_dsp)
  list(APPEND vqm_juce_system_libs PNG::PNG JPEG::JPEG PkgConfig::VQM_GUI_LIBS)
endif()

add_library(vqm_juce STATIC)
target_link_libraries(vqm_juce
  PRIVATE ${vqm_juce_modules}
  PUBLIC juce::juce_recommended_config_flags ${vqm_juce_system_libs})

target_compile_definitions(vqm_juce
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STANDALONE_APPLICATION=0
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    VQM_JUCE_MINIMAL=$<BOOL:${VQM_JUCE_MINIMAL}>
  INTERFACE
    $<TARGET_PROPERTY:vqm_juce,COMPILE_DEFINITIONS>)

target_include_directories(vqm_juce
  PUBLIC ${CMAKE_CURRENT_LIST_DIR}/include
  INTERFACE $<TARGET_PROPERTY:vqm_juce,INCLUDE_DIRECTORIES>)

set_target_properties(vqm_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
