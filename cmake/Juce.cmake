# JUCE for the plug-in targets: the distribution's JUCE 7 package, or the
# checkout that DRAVO_JUCE_DIR names (JUCE 8, for macOS builds).

if(DRAVO_JUCE_DIR)
  add_subdirectory(${DRAVO_JUCE_DIR} ${CMAKE_BINARY_DIR}/juce EXCLUDE_FROM_ALL)
else()
  find_package(JUCE CONFIG REQUIRED)
endif()

# The project uses the framework under its GPL v3 option (see the README's
# "Licence"), under whose terms the framework's badge over every newly
# opened editor may be left out.
add_compile_definitions(JUCE_DISPLAY_SPLASH_SCREEN=0)

# Strict warnings for some source files of a target that also compiles
# JUCE's module sources, which are not warning-clean.
function(dravo_source_warnings)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Werror")
endfunction()
