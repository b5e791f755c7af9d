# Each folder of the plug-in's own code is a static library that names what it links:
#
#   editor -> processor, catalogue, lookandfeel
#   processor, catalogue -> threads (the thread checks)
#   processor, catalogue, lookandfeel, threads -> the framework only
#
# and the plug-in's entry (PluginEntry.cpp) and the renderer sit on top. A library's files
# include its own headers and those of the libraries it links as "<folder>/<file>.h", through
# an include root of each folder's own in the build tree, holding only a link to that folder:
# the repository's root is on no library's include path, so an include of a folder a library
# does not link fails to compile.

set (VARNEL_INCLUDE_ROOTS "${CMAKE_BINARY_DIR}/include-roots")

# varnel_folder_include_root (<folder> <out-var>): the include root that holds <folder> alone.
function (varnel_folder_include_root folder out)
    set (root "${VARNEL_INCLUDE_ROOTS}/${folder}")
    file (MAKE_DIRECTORY "${root}")
    file (CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
    set (${out} "${root}" PARENT_SCOPE)
endfunction()

# The framework's configuration for everything built on it: the plug-in's framework settings
# and the framework's recommended flags.
add_library (varnel_framework_settings INTERFACE)
target_compile_definitions (varnel_framework_settings INTERFACE ${VARNEL_FRAMEWORK_DEFINITIONS})
target_link_libraries (varnel_framework_settings INTERFACE
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)
# The framework's ListenerList trips GCC 12's dangling-pointer analysis.
target_compile_options (varnel_framework_settings INTERFACE $<$<CXX_COMPILER_ID:GNU>:-Wno-dangling-pointer>)

# varnel_add_library (<target> [FRAMEWORK <module>...] [LINKS <library>...]): the current
# folder as a library (its sources are added after). FRAMEWORK names the framework modules its
# code uses, the first the one that all the others come with: their headers and settings, the
# code compiled once, in varnel_framework_library. Without it the library is plain C++, built
# with the framework's recommended flags only. LINKS names the project's libraries it uses.
function (varnel_add_library target)
    cmake_parse_arguments (PARSE_ARGV 1 arg "" "" "FRAMEWORK;LINKS")
    add_library (${target} STATIC)
    file (RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
    varnel_folder_include_root ("${folder}" root)
    target_include_directories (${target} PUBLIC "${root}")
    target_link_libraries (${target} PUBLIC ${arg_LINKS})

    if (NOT arg_FRAMEWORK)
        target_link_libraries (${target} PRIVATE juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
        varnel_hide_symbols (${target})
        return()
    endif()

    list (GET arg_FRAMEWORK 0 main_module)
    list (TRANSFORM arg_FRAMEWORK PREPEND "juce::")
    target_link_libraries (${target}
        PUBLIC ${arg_FRAMEWORK} varnel_framework_settings
        PRIVATE varnel_framework_library)
    varnel_compile_as_plugin_code (${target} ${main_module})
endfunction()

# varnel_compile_as_plugin_code (<target> <module>): compiled as the framework's plug-in
# targets compile their code (hidden symbols), with the module's headers precompiled once for
# all the targets whose framework is that module and what comes with it. The compiler takes
# precompiled headers only where the framework's definitions are the same.
function (varnel_compile_as_plugin_code target module)
    set (headers varnel_library_headers_${module})

    if (NOT TARGET ${headers})
        set (unit "${CMAKE_BINARY_DIR}/${headers}.cpp")
        file (CONFIGURE OUTPUT "${unit}" CONTENT "// Only the precompiled headers.\n")
        add_library (${headers} OBJECT "${unit}")
        target_link_libraries (${headers} PRIVATE juce::${module} varnel_framework_settings)
        varnel_hide_symbols (${headers})
        target_precompile_headers (${headers} PRIVATE
            "$<$<COMPILE_LANGUAGE:CXX>:<${module}/${module}.h$<ANGLE-R>>")
    endif()

    varnel_hide_symbols (${target})
    varnel_reuse_headers (${target} ${headers})
endfunction()

function (varnel_hide_symbols target)
    set_target_properties (${target} PROPERTIES
        VISIBILITY_INLINES_HIDDEN TRUE
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden)
endfunction()
