# Three lists of framework patches that must name the same files: the ones the README
# describes, the ones the build applies (APPLIED, one path a line), and the ones in the folder.
cmake_minimum_required (VERSION 3.22)

function (names_of paths out)
    set (names)

    foreach (path IN LISTS paths)
        get_filename_component (name "${path}" NAME)
        list (APPEND names "${name}")
    endforeach()

    list (SORT names)
    set (${out} ${names} PARENT_SCOPE)
endfunction()

file (READ "${README}" readme)
string (REGEX MATCHALL "`[A-Za-z0-9_.-]+\\.patch`" quoted "${readme}")
string (REPLACE "`" "" quoted "${quoted}")
list (REMOVE_DUPLICATES quoted)
names_of ("${quoted}" in_readme)

file (STRINGS "${APPLIED}" applied_paths)
names_of ("${applied_paths}" applied)

file (GLOB on_disk_paths "${PATCH_DIR}/*.patch")
names_of ("${on_disk_paths}" on_disk)

set (failures)

foreach (pair IN ITEMS "in_readme;applied" "on_disk;applied")
    list (GET pair 0 left)
    list (GET pair 1 right)
    set (only_left ${${left}})
    set (only_right ${${right}})

    if (only_left AND ${right})
        list (REMOVE_ITEM only_left ${${right}})
    endif()

    if (only_right AND ${left})
        list (REMOVE_ITEM only_right ${${left}})
    endif()

    if (only_left OR only_right)
        list (APPEND failures "${left} but not ${right}: [${only_left}]; ${right} but not ${left}: [${only_right}]")
    endif()
endforeach()

if (NOT applied)
    list (APPEND failures "the build applies no patches")
endif()

if (failures)
    list (JOIN failures "\n" text)
    message (FATAL_ERROR "${text}")
endif()

list (LENGTH applied count)
message (STATUS "${count} patches, each listed and applied")
