# JUCE is compiled once into static libraries so that the core, the tools, the
# tests and the editor share the same objects and settings:
#   kredit_juce_core  juce_core + juce_events        (headless programs)
#   kredit_juce_gui   everything the editor needs      (editor, GUI tests)
#   kredit_juce_api   headers and definitions only     (the core library)
find_package(Threads REQUIRED)

set(KREDIT_JUCE_DEFS
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_CURL=0
  JUCE_WEB_BROWSER=0
  JUCE_MODAL_LOOPS_PERMITTED=1
  JUCE_STANDALONE_APPLICATION=1
  JUCE_CHECK_MEMORY_LEAKS=0)

function(kredit_juce_static_lib name)
  add_library(${name} STATIC)
  target_link_libraries(${name}
    PRIVATE ${ARGN}
    PUBLIC juce::juce_recommended_config_flags)
  target_compile_definitions(${name}
    PUBLIC ${KREDIT_JUCE_DEFS}
    INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
  target_include_directories(${name}
    INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
endfunction()

kredit_juce_static_lib(kredit_juce_core juce::juce_core juce::juce_events)
target_link_libraries(kredit_juce_core PUBLIC Threads::Threads ${CMAKE_DL_LIBS})

if(KREDIT_GUI)
  kredit_juce_static_lib(kredit_juce_gui
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra)
  target_compile_definitions(kredit_juce_gui PUBLIC JUCE_USE_XRANDR=1 JUCE_USE_XINERAMA=1)
  # Debian's JUCE decodes images with the system's libpng and libjpeg.
  pkg_check_modules(KREDIT_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg)
  target_link_libraries(kredit_juce_gui PUBLIC PkgConfig::KREDIT_IMAGE_LIBS)
endif()

# Headers and definitions of juce_core/juce_events, without their objects: the
# core library compiles against these and each program links one of the
# static libraries above.
add_library(kredit_juce_api INTERFACE)
target_include_directories(kredit_juce_api INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(kredit_juce_api INTERFACE
  ${KREDIT_JUCE_DEFS}
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_MODULE_AVAILABLE_juce_events=1
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
