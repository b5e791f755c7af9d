# Framework configuration shared by the plug-in's library and the fixture plug-ins.

set (VARNEL_FRAMEWORK_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST3=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

if (APPLE)
    list (APPEND VARNEL_FRAMEWORK_DEFINITIONS JUCE_PLUGINHOST_AU=1)
else()
    list (APPEND VARNEL_FRAMEWORK_DEFINITIONS JUCE_PLUGINHOST_LV2=1)
endif()

function (varnel_configure_framework target)
    target_link_libraries (${target}
        PRIVATE
            juce::juce_audio_utils
            juce::juce_audio_formats
            juce::juce_audio_processors
            PkgConfig::VARNEL_CODECS
        PUBLIC
            juce::juce_recommended_config_flags
            juce::juce_recommended_warning_flags)
    target_compile_definitions (${target} PUBLIC ${VARNEL_FRAMEWORK_DEFINITIONS})
    # The framework's ListenerList trips GCC 12's dangling-pointer analysis.
    target_compile_options (${target} PUBLIC
        $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)
endfunction()

# An executable (test, benchmark, tool) that links the plug-in's library: it sees the
# same framework headers and configuration but compiles no framework code itself.
function (varnel_link_library target)
    target_link_libraries (${target} PRIVATE KorrinVarnel)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,INCLUDE_DIRECTORIES>)
    if (NOT APPLE)
        target_link_libraries (${target} PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endfunction()
