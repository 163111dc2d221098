# JUCE is compiled once into static libraries so that the core, the tools, the
# tests and the editor share the same objects and settings:
#   kredit_juce_core  juce_core + juce_events + juce_data_structures + the audio modules
#                     (headless programs)
#   kredit_juce_gui   everything the editor needs                   (editor, GUI tests), with
#                     juce_audio_utils for its audio device selector (which needs
#                     juce_audio_processors; no plug-in format is hosted)
#   kredit_juce_api   headers and definitions only                  (the core library)
# juce_data_structures serves the sessions' undo histories. The audio modules (basics, devices,
# formats) serve the measurement: a duplex device through ALSA or JACK (JACK's library is loaded
# when a JACK device is asked for) and WAV files.
find_package(Threads REQUIRED)

set(KREDIT_JUCE_DEFS
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_CHECK_MEMORY_LEAKS=0
  JUCE_ALSA=1
  JUCE_JACK=1
  "JUCE_JACK_CLIENT_NAME=\"kredit\""
  JUCE_USE_FLAC=0
  JUCE_USE_OGGVORBIS=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_USE_LAME_AUDIO_FORMAT=0
  JUCE_USE_WINDOWS_MEDIA_FORMAT=0)
set(KREDIT_JUCE_AUDIO_MODULES juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats)

# A few of JUCE's files are compiled from patched copies in cmake/juce-patches (each copy says
# what it changes and why; the changed lines are marked [KR Edit]):
# - juce_events/native/juce_linux_Messaging.cpp: each dispatch of the descriptor callbacks owns
#   its snapshot, so a modal box's nested loop cannot call destroyed callbacks; and the loop
#   calls a hook before it sleeps, which the editor uses to take X events Xlib has read ahead.
# - juce_gui_basics/native/juce_linux_Windowing.cpp: a window's refresh timer runs only while
#   there is something to paint (it woke the editor 100 times a second while idle); and every
#   window takes the X11 class the program names (JUCE's is the application's name).
# - juce_gui_basics/desktop/juce_Desktop.cpp: the pointer is no longer asked for ten times a
#   second while it rests (each ask is a round trip to the X server).
# - juce_audio_devices/native/juce_linux_JackAudio.cpp: a JACK device's active channels are
#   read by its process callback and written on the message thread under one lock (they were
#   not: a data race on every open).
# The module's own .cpp is compiled with those includes pointed at the patched copies; each
# patch is made for one original and refuses any other.
#   kredit_patch_juce_module(MODULE FILE SHA256 [FILE SHA256 ...]), FILE relative to the module.
function(kredit_patch_juce_module module)
  set(module_dir "${JUCE_MODULES_DIR}/${module}")
  file(READ "${module_dir}/${module}.cpp" module_cpp)
  set(patched_cpp "${module_cpp}")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs file sha256)
    get_filename_component(name "${file}" NAME)
    file(SHA256 "${module_dir}/${file}" original_sha)
    if(NOT original_sha STREQUAL sha256)
      message(FATAL_ERROR "${module}/${file} is not the file that "
        "cmake/juce-patches/${name} patches (JUCE 7.0.5): port the patch first.")
    endif()
    set(before "${patched_cpp}")
    string(REPLACE "#include \"${file}\""
      "#include \"${PROJECT_SOURCE_DIR}/cmake/juce-patches/${name}\""
      patched_cpp "${patched_cpp}")
    if(patched_cpp STREQUAL before)
      message(FATAL_ERROR "${module}.cpp does not include ${file} as expected")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      "${PROJECT_SOURCE_DIR}/cmake/juce-patches/${name}")
  endwhile()
  set(patched "${PROJECT_BINARY_DIR}/juce-patched/${module}.cpp")
  file(CONFIGURE OUTPUT "${patched}" CONTENT "${patched_cpp}" @ONLY)
  set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "${patched}")
  # Its other includes are relative to the module's folder.
  set_source_files_properties("${patched}" PROPERTIES INCLUDE_DIRECTORIES "${module_dir}")
endfunction()

kredit_patch_juce_module(juce_events
  native/juce_linux_Messaging.cpp c67ff5109c2c2dc64a42f87aedea6312b46972ab8959d58605517923b8e9a710)
kredit_patch_juce_module(juce_audio_devices
  native/juce_linux_JackAudio.cpp 99a8f4f237eda9d651238a97626aa6bdee8d17ec86cccd66d7ccecefcaa30369)
if(KREDIT_GUI)
  kredit_patch_juce_module(juce_gui_basics
    native/juce_linux_Windowing.cpp 20c9f9c5ca1276c63fff0ee6013ae73bb77ce47b82f3282e8bd2c358d0c3fd5c
    desktop/juce_Desktop.cpp 2d18b046313b5302cfc1c49167a453852bad2a197056b3185b84978427dda9c6)
endif()

function(kredit_juce_static_lib name)
  add_library(${name} STATIC)
  target_link_libraries(${name}
    PRIVATE ${ARGN}
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_definitions(${name}
    PUBLIC ${KREDIT_JUCE_DEFS}
    INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  # JUCE's headers are system headers to us: our warnings are about our code.
  target_include_directories(${name} SYSTEM
    INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()

kredit_juce_static_lib(kredit_juce_core juce::juce_core juce::juce_events juce::juce_data_structures ${KREDIT_JUCE_AUDIO_MODULES})
target_link_libraries(kredit_juce_core PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

if(KREDIT_GUI)
  kredit_juce_static_lib(kredit_juce_gui
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra ${KREDIT_JUCE_AUDIO_MODULES}
    juce::juce_audio_processors juce::juce_audio_utils)
  target_compile_definitions(kredit_juce_gui PUBLIC JUCE_USE_XRANDR=1 JUCE_USE_XINERAMA=1)
  # Debian's JUCE decodes images with the system's libpng and libjpeg.
  pkg_check_modules(KREDIT_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
  target_link_libraries(kredit_juce_gui PUBLIC PkgConfig::KREDIT_IMAGE_LIBS)
endif()

# Headers and definitions of juce_core/juce_events/juce_data_structures and the audio modules,
# without their objects: the core library compiles against these and each program links one of
# the static libraries above.
add_library(kredit_juce_api INTERFACE)
target_include_directories(kredit_juce_api SYSTEM INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(kredit_juce_api INTERFACE
  ${KREDIT_JUCE_DEFS}
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_MODULE_AVAILABLE_juce_events=1
  JUCE_MODULE_AVAILABLE_juce_data_structures=1
  JUCE_MODULE_AVAILABLE_juce_audio_basics=1
  JUCE_MODULE_AVAILABLE_juce_audio_devices=1
  JUCE_MODULE_AVAILABLE_juce_audio_formats=1
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
