# Turns the string table (INPUT) into a C++ source (OUTPUT) that holds its text as one raw
# string literal; the program parses it at first use.
#   cmake -DINPUT=strings.tsv -DOUTPUT=string_table.cpp -P embed_strings.cmake
file(READ "${INPUT}" content)
set(delimiter "VEXLO_STRINGS")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${INPUT} contains the raw-string delimiter )${delimiter}\"")
endif()
set(source "// Generated from ${INPUT}; do not edit.\n")
string(APPEND source "namespace vexlo::detail {\n")
string(APPEND source "extern const char kBuiltInStringTable[];\n")
string(APPEND source "const char kBuiltInStringTable[] = R\"${delimiter}(${content})${delimiter}\";\n")
string(APPEND source "} // namespace vexlo::detail\n")
# Rewrite only on change, so an untouched table costs no rebuild.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" previous)
    if(previous STREQUAL source)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${source}")
