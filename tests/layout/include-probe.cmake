# Compiles a file holding only an include of HEADER with the include path and definitions of
# one library (FLAGS), and checks that the header is found (EXPECTED found: the compile
# succeeds) or is not there to find (EXPECTED missing: the compile fails on that include).
cmake_minimum_required (VERSION 3.22)

include ("${FLAGS}")
list (TRANSFORM includes PREPEND "-I")
list (TRANSFORM definitions PREPEND "-D")

file (MAKE_DIRECTORY "${WORK_DIR}")
set (probe "${WORK_DIR}/probe.cpp")
file (WRITE "${probe}" "#include \"${HEADER}\"\n")

execute_process (
    COMMAND "${COMPILER}" -std=c++17 -fsyntax-only ${includes} ${definitions} "${probe}"
    RESULT_VARIABLE result
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)

string (REGEX MATCH "${HEADER}'?:? (No such file or directory|file not found)" not_found "${output}")

if (EXPECTED STREQUAL "found" AND NOT result EQUAL 0)
    message (FATAL_ERROR "${HEADER} should compile here, and does not:\n${output}")
elseif (EXPECTED STREQUAL "missing" AND (result EQUAL 0 OR NOT not_found))
    message (FATAL_ERROR "${HEADER} should not be found here (result ${result}):\n${output}")
endif()
