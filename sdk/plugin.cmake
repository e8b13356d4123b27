# Plug-in libraries.
#
#   vexlo_add_plugin(<target> SOURCES <files>... [NO_SDK] [OUTPUT_DIRECTORY <dir>])
#
# builds <target>.so, a loadable module with the plug-in object of sdk/cplugin.cpp compiled in
# (NO_SDK: a library that writes the exports itself). Only the exports are visible, and the
# library links nothing of the program: every symbol must resolve against the system's
# libraries at link time, so a plug-in that reaches for the program's code fails to build
# instead of failing to load.

set(VEXLO_SDK_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vexlo_add_plugin name)
    cmake_parse_arguments(ARG "NO_SDK" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
    set(sources ${ARG_SOURCES})
    if(NOT ARG_NO_SDK)
        list(APPEND sources ${VEXLO_SDK_DIR}/cplugin.cpp)
    endif()
    add_library(${name} MODULE ${sources})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(ARG_OUTPUT_DIRECTORY)
        set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
    endif()
    # The sanitizers' runtime lives in the program, so a sanitized library cannot be checked
    # for completeness on its own.
    if(NOT VEXLO_SANITIZE)
        target_link_options(${name} PRIVATE -Wl,-z,defs)
    endif()
    target_link_libraries(${name} PRIVATE Threads::Threads)
endfunction()
