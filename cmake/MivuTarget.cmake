# Common settings for every target of the project.
set(MIVU_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)
set(MIVU_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)

function(mivu_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wshadow -Wnon-virtual-dtor)
    # GCC 12 at -O3 reports std::string concatenation as overlapping memcpy (a false positive,
    # GCC bug 105329), which -Werror turns into a failed Release build.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
    if(MIVU_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                                 -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# mivu_library(name SOURCES... DEPS...): one library per source folder.
function(mivu_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${MIVU_SOURCE_ROOT})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    mivu_defaults(${name})
endfunction()

# mivu_folder_library(name DEPS...): a library of every .cpp in the calling folder.
function(mivu_folder_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    mivu_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
endfunction()
