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

# juce_events with a patched Linux run loop (cmake/juce-patches/juce_linux_Messaging.cpp: each
# dispatch of the descriptor callbacks owns its snapshot, so a modal box's nested loop cannot
# call destroyed callbacks). The module's own juce_events.cpp is compiled with that one include
# pointed at the patched copy; the patch is made for one original and refuses any other.
set(KREDIT_JUCE_EVENTS_DIR "${JUCE_MODULES_DIR}/juce_events")
set(KREDIT_JUCE_MESSAGING_SHA256 c67ff5109c2c2dc64a42f87aedea6312b46972ab8959d58605517923b8e9a710)
file(SHA256 "${KREDIT_JUCE_EVENTS_DIR}/native/juce_linux_Messaging.cpp" _kredit_messaging_sha)
if(NOT _kredit_messaging_sha STREQUAL KREDIT_JUCE_MESSAGING_SHA256)
  message(FATAL_ERROR "juce_events/native/juce_linux_Messaging.cpp is not the file that "
    "cmake/juce-patches/juce_linux_Messaging.cpp patches (JUCE 7.0.5): port the patch first.")
endif()
file(READ "${KREDIT_JUCE_EVENTS_DIR}/juce_events.cpp" _kredit_events_cpp)
string(REPLACE "#include \"native/juce_linux_Messaging.cpp\""
  "#include \"${PROJECT_SOURCE_DIR}/cmake/juce-patches/juce_linux_Messaging.cpp\""
  _kredit_events_patched "${_kredit_events_cpp}")
if(_kredit_events_patched STREQUAL _kredit_events_cpp)
  message(FATAL_ERROR "juce_events.cpp does not include native/juce_linux_Messaging.cpp as expected")
endif()
set(KREDIT_JUCE_EVENTS_CPP "${PROJECT_BINARY_DIR}/juce-patched/juce_events.cpp")
file(CONFIGURE OUTPUT "${KREDIT_JUCE_EVENTS_CPP}" CONTENT "${_kredit_events_patched}" @ONLY)
set_property(TARGET juce_events PROPERTY INTERFACE_SOURCES "${KREDIT_JUCE_EVENTS_CPP}")
# Its other includes are relative to the module's folder.
set_source_files_properties("${KREDIT_JUCE_EVENTS_CPP}" PROPERTIES INCLUDE_DIRECTORIES "${KREDIT_JUCE_EVENTS_DIR}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/cmake/juce-patches/juce_linux_Messaging.cpp")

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
target_include_directories(kredit_juce_api SYSTEM INTERFACE
  $<TARGET_PROPERTY:juce::juce_core,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(kredit_juce_api INTERFACE
  ${KREDIT_JUCE_DEFS}
  JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
  JUCE_MODULE_AVAILABLE_juce_core=1
  JUCE_MODULE_AVAILABLE_juce_events=1
  $<IF:$<CONFIG:Debug>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>)
