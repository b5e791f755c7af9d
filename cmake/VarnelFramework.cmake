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

function (varnel_link_library_only target)
    target_link_libraries (${target} PRIVATE KorrinVarnel)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,INCLUDE_DIRECTORIES>)
    if (NOT APPLE)
        target_link_libraries (${target} PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endfunction()

# The gold linker (binutils) links an executable holding the whole framework in about half
# the time of the default one. The plug-in and the fixture bundles keep the default.
include (CheckLinkerFlag)
check_linker_flag (CXX "-fuse-ld=gold" VARNEL_HAVE_GOLD)

# An executable (test, benchmark, tool) that links the plug-in's library: it sees the
# same framework headers and configuration but compiles no framework code itself, and
# takes the framework's headers precompiled (varnel_headers). A library is compiled for
# position-independent code, as an executable is not, and cannot take them.
function (varnel_link_library target)
    varnel_link_library_only (${target})
    get_target_property (type ${target} TYPE)

    if (type STREQUAL "EXECUTABLE")
        varnel_reuse_headers (${target} varnel_headers)

        if (VARNEL_HAVE_GOLD)
            target_link_options (${target} PRIVATE "-fuse-ld=gold")
        endif()
    endif()
endfunction()

# varnel_add_headers_target (<name> <header>...): the headers precompiled once, in an empty
# executable configured as each executable that links the library is, for all of them to
# reuse. The framework's headers are most of what each of their files compiles. Whatever
# else links or defines may differ, as long as none of it changes what the headers read.
function (varnel_add_headers_target name)
    set (main "${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp")
    file (CONFIGURE OUTPUT "${main}" CONTENT "int main() { return 0; }\n")
    add_executable (${name} "${main}")
    varnel_link_library_only (${name})
    set (headers)

    foreach (header IN LISTS ARGN)
        list (APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<${header}$<ANGLE-R>>")
    endforeach()

    target_precompile_headers (${name} PRIVATE ${headers})
endfunction()

function (varnel_reuse_headers target headers_target)
    set_property (TARGET ${target} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${headers_target})
    add_dependencies (${target} ${headers_target})
endfunction()

# The framework modules that the plug-in and the fixture plug-ins both use: compiled once,
# with the plug-in's configuration, into an object library that both link. Of the settings
# that differ between plug-ins (names and codes), these modules read none on this platform.
# The modules keep their include folders, definitions and libraries, and give their sources
# to no other target. Called once the patched copies have replaced the installed sources.
set (VARNEL_SHARED_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_gui_extra
    juce_audio_basics
    juce_audio_processors)

function (varnel_compile_shared_modules_once)
    set (sources)

    foreach (module IN LISTS VARNEL_SHARED_MODULES)
        get_target_property (module_sources ${module} INTERFACE_SOURCES)
        list (APPEND sources ${module_sources})
        set_property (TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    endforeach()

    add_library (varnel_framework OBJECT ${sources})
    set_target_properties (varnel_framework PROPERTIES
        POSITION_INDEPENDENT_CODE TRUE
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
    target_compile_definitions (varnel_framework PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,COMPILE_DEFINITIONS>)
    target_include_directories (varnel_framework PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,INCLUDE_DIRECTORIES>)
    target_compile_options (varnel_framework PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,COMPILE_OPTIONS>)
    target_link_libraries (varnel_framework PRIVATE juce::juce_audio_processors)
    target_link_libraries (KorrinVarnel PRIVATE varnel_framework)
endfunction()
