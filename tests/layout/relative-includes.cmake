# No file of the plug-in's own code includes by a path that leaves its folder ("../"), which
# would reach a folder its library does not link.
cmake_minimum_required (VERSION 3.22)

file (GLOB_RECURSE sources
    "${SOURCE_DIR}/processor/*" "${SOURCE_DIR}/catalogue/*" "${SOURCE_DIR}/lookandfeel/*"
    "${SOURCE_DIR}/editor/*" "${SOURCE_DIR}/tools/render/*" "${SOURCE_DIR}/PluginEntry.cpp")
set (offenders)

foreach (source IN LISTS sources)
    file (STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]\\.\\./")

    if (lines)
        list (APPEND offenders "${source}: ${lines}")
    endif()
endforeach()

if (offenders)
    list (JOIN offenders "\n" text)
    message (FATAL_ERROR "includes that leave their folder:\n${text}")
endif()
