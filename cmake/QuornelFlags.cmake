# Compiler settings of every target of ours, as two INTERFACE targets that quornel_use_flags() links:
#   quornel_warnings  the warnings (CI adds -DCMAKE_COMPILE_WARNING_AS_ERROR=ON, see scripts/test)
#   quornel_float     floating point rounded in the written order of the code: the mipmaps and the DXT
#                     decoding must give the same bytes with every compiler and every optimisation level
# Nothing here reaches code that is not ours (Qt's moc output excepted, which the targets compile too).

add_library(quornel_warnings INTERFACE)
add_library(quornel_float INTERFACE)

if(MSVC)
    # MSVC and clang-cl. /utf-8: the sources are UTF-8 whatever the machine's code page.
    target_compile_options(quornel_warnings INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
    # /fp:precise keeps FLT_EVAL_METHOD 0 on x64 and SSE2 (the resampler checks it); from Visual Studio
    # 2022 on it no longer contracts a*b+c into one FMA either. Older compilers did, so they are refused.
    target_compile_options(quornel_float INTERFACE /fp:precise)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "MSVC" AND MSVC_VERSION LESS 1930)
        message(FATAL_ERROR "MSVC before Visual Studio 2022 contracts float operations under /fp:precise")
    endif()
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(quornel_float INTERFACE /clang:-ffp-contract=off)
    endif()
elseif(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(quornel_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
    # No contraction into FMA and no fast-math anywhere in the tree.
    target_compile_options(quornel_float INTERFACE -ffp-contract=off)
else()
    message(WARNING "Unknown compiler ${CMAKE_CXX_COMPILER_ID}: no warning or floating-point flags set")
endif()

# Gives target the settings above; every library, program, test, benchmark and fuzz target calls it.
function(quornel_use_flags target)
    target_link_libraries(${target} PRIVATE quornel_warnings quornel_float)
endfunction()

# Stops the configure at a compiled target of dir or its subfolders that does not call quornel_use_flags().
function(quornel_check_flags dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            get_target_property(libs ${target} LINK_LIBRARIES)
            if(NOT "quornel_warnings" IN_LIST libs)
                message(FATAL_ERROR "${target} (${dir}) takes no warning flags: call quornel_use_flags(${target})")
            endif()
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        quornel_check_flags(${subdir})
    endforeach()
endfunction()
