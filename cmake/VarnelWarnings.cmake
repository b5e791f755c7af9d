# Warnings as errors for the project's own sources only: the framework's modules, which
# are compiled inside the project's targets from a copy in the build tree, keep their
# warnings as warnings.

function (varnel_collect_targets directory out)
    get_property (targets DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property (children DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)

    foreach (child IN LISTS children)
        varnel_collect_targets ("${child}" childTargets)
        list (APPEND targets ${childTargets})
    endforeach()

    set (${out} ${targets} PARENT_SCOPE)
endfunction()

function (varnel_treat_own_warnings_as_errors)
    varnel_collect_targets ("${CMAKE_SOURCE_DIR}" targets)

    foreach (target IN LISTS targets)
        get_target_property (type ${target} TYPE)

        if (NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()

        get_target_property (sources ${target} SOURCES)
        get_target_property (targetDir ${target} SOURCE_DIR)
        set (own)

        foreach (source IN LISTS sources)
            if (source MATCHES "^\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx|mm)$")
                continue()
            endif()

            get_filename_component (path "${source}" ABSOLUTE BASE_DIR "${targetDir}")
            string (FIND "${path}" "${CMAKE_BINARY_DIR}/" inBuild)
            string (FIND "${path}" "${CMAKE_SOURCE_DIR}/" inSource)

            if (inBuild EQUAL 0 OR NOT inSource EQUAL 0)
                continue()
            endif()

            list (APPEND own "${path}")
        endforeach()

        if (own)
            set_source_files_properties (${own} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Werror)
        endif()
    endforeach()
endfunction()
