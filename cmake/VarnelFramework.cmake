# Framework configuration shared by the plug-in's libraries and the fixture plug-ins.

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

# The executables (tests, benchmarks, tools) sit on top of everything: they are configured as
# the plug-in's window library is, which links the others, and read audio files.
function (varnel_link_library_only target)
    target_link_libraries (${target} PRIVATE varnel_editor juce::juce_audio_formats)
endfunction()

# The gold linker (binutils) links an executable holding the whole framework in about half
# the time of the default one. The plug-in and the fixture bundles keep the default.
include (CheckLinkerFlag)
check_linker_flag (CXX "-fuse-ld=gold" VARNEL_HAVE_GOLD)

# An executable (test, benchmark, tool) that links the plug-in's libraries and its entry,
# where the processor's window is made: it compiles no framework code itself, and takes the
# framework's headers precompiled (varnel_headers). A library is compiled for
# position-independent code, as an executable is not, and cannot take them.
function (varnel_link_library target)
    varnel_link_library_only (${target})
    get_target_property (type ${target} TYPE)

    if (type STREQUAL "EXECUTABLE")
        target_link_libraries (${target} PRIVATE varnel_entry)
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

# The modules that only the plug-in's own libraries and executables use (the renderer writes
# and reads audio files): compiled once too, beside the shared ones, into the static library
# that those link (varnel_framework_library).
set (VARNEL_LIBRARY_MODULES
    juce_audio_formats)

function (varnel_take_module_sources modules out)
    set (sources)

    foreach (module IN LISTS modules)
        get_target_property (module_sources ${module} INTERFACE_SOURCES)
        list (APPEND sources ${module_sources})
        set_property (TARGET ${module} PROPERTY INTERFACE_SOURCES "")
    endforeach()

    set (${out} ${sources} PARENT_SCOPE)
endfunction()

function (varnel_compile_as_framework target)
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    varnel_hide_symbols (${target})
    target_compile_definitions (${target} PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,COMPILE_DEFINITIONS>)
    target_include_directories (${target} PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,INCLUDE_DIRECTORIES>)
    target_compile_options (${target} PRIVATE
        $<TARGET_PROPERTY:KorrinVarnel,COMPILE_OPTIONS>)
endfunction()

function (varnel_compile_shared_modules_once)
    varnel_take_module_sources ("${VARNEL_SHARED_MODULES}" shared_sources)
    add_library (varnel_framework OBJECT ${shared_sources})
    varnel_compile_as_framework (varnel_framework)
    target_link_libraries (varnel_framework PRIVATE juce::juce_audio_processors)

    varnel_take_module_sources ("${VARNEL_LIBRARY_MODULES}" library_sources)
    add_library (varnel_framework_library STATIC ${library_sources})
    varnel_compile_as_framework (varnel_framework_library)
    target_link_libraries (varnel_framework_library PRIVATE
        varnel_framework
        juce::juce_audio_processors
        ${VARNEL_LIBRARY_MODULES}
        PkgConfig::VARNEL_CODECS)

    if (NOT APPLE)
        target_link_libraries (varnel_framework_library PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    endif()
endfunction()
