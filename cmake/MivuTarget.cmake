# Common settings for every target of the project.
set(MIVU_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)
set(MIVU_TEST_DATA ${CMAKE_SOURCE_DIR}/tests/data)
set(MIVU_INCLUDE_VIEWS ${CMAKE_BINARY_DIR}/include-views)

# Warnings fail the build only where a developer asks for it (scripts/test.sh and CI do, and a
# sanitizer build is a developer's): a packager's compiler, newer or at another optimisation
# level, may warn where ours did not.
option(MIVU_WARNINGS_AS_ERRORS "Treat compiler warnings as errors (developers and CI)"
       ${MIVU_SANITIZE})

function(mivu_defaults target)
    target_compile_options(${target} PRIVATE -Wall -Wextra
                                             $<$<BOOL:${MIVU_WARNINGS_AS_ERRORS}>:-Werror>
                                             -Wshadow -Wnon-virtual-dtor)
    # GCC 12 at -O3 reports std::string concatenation as overlapping memcpy (a false positive,
    # GCC bug 105329).
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
    if(MIVU_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined
                                                 -fno-sanitize-recover=all -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
endfunction()

# The source folders each library folder may include, besides the standard library and the packages
# it links. `platform` is the interface headers directly in src/platform; any other entry is the whole
# folder. The core folders are layered: log below all, input and output below engine, engine below
# model, model below mouse_interface, all of them below app. Only the backends, src/ui and apps/ may
# use Qt; only src/platform/linux may use Linux and X11 headers (the include-rule test checks those).
set(MIVU_CORE_LOG platform log)
set(MIVU_CORE_INPUT ${MIVU_CORE_LOG} input)
set(MIVU_CORE_OUTPUT ${MIVU_CORE_LOG} output)
set(MIVU_CORE_ENGINE ${MIVU_CORE_INPUT} output engine)
set(MIVU_CORE_MODEL ${MIVU_CORE_ENGINE} model)
set(MIVU_CORE_MOUSE_INTERFACE ${MIVU_CORE_MODEL} mouse_interface)
set(MIVU_CORE_APP ${MIVU_CORE_MOUSE_INTERFACE} app)

set(MIVU_VISIBLE_platform platform)
set(MIVU_VISIBLE_platform/hid platform platform/hid)
set(MIVU_VISIBLE_platform/sim platform platform/hid platform/sim log)
set(MIVU_VISIBLE_platform/qt platform platform/hid platform/qt log)
set(MIVU_VISIBLE_platform/linux platform platform/hid platform/qt platform/linux log)
set(MIVU_VISIBLE_log ${MIVU_CORE_LOG})
set(MIVU_VISIBLE_input ${MIVU_CORE_INPUT})
set(MIVU_VISIBLE_output ${MIVU_CORE_OUTPUT})
set(MIVU_VISIBLE_engine ${MIVU_CORE_ENGINE})
set(MIVU_VISIBLE_model ${MIVU_CORE_MODEL})
set(MIVU_VISIBLE_mouse_interface ${MIVU_CORE_MOUSE_INTERFACE})
set(MIVU_VISIBLE_app ${MIVU_CORE_APP})
set(MIVU_VISIBLE_ui ${MIVU_CORE_APP} ui)

# The interface headers, so that a new one reaches every view at the next build.
file(GLOB MIVU_PLATFORM_INTERFACE_HEADERS CONFIGURE_DEPENDS ${MIVU_SOURCE_ROOT}/platform/*.h)

# mivu_include_view(target folder): compiles target against a directory of links to just the
# source folders that folder may include, so including any other folder of src/ fails the build.
function(mivu_include_view target folder)
    if(NOT DEFINED MIVU_VISIBLE_${folder})
        message(FATAL_ERROR "No include rule for src/${folder} in cmake/MivuTarget.cmake")
    endif()
    string(REPLACE "/" "_" view_name ${folder})
    set(view ${MIVU_INCLUDE_VIEWS}/${view_name})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(visible IN LISTS MIVU_VISIBLE_${folder})
        if(visible STREQUAL "platform")
            file(MAKE_DIRECTORY ${view}/platform)
            foreach(header IN LISTS MIVU_PLATFORM_INTERFACE_HEADERS)
                get_filename_component(header_name ${header} NAME)
                file(CREATE_LINK ${header} ${view}/platform/${header_name} SYMBOLIC)
            endforeach()
        elseif(EXISTS ${MIVU_SOURCE_ROOT}/${visible})
            get_filename_component(parent ${view}/${visible} DIRECTORY)
            file(MAKE_DIRECTORY ${parent})
            file(CREATE_LINK ${MIVU_SOURCE_ROOT}/${visible} ${view}/${visible} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(${target} PRIVATE ${view})
endfunction()

# mivu_use_source_tree(target): tests, tools and benchmarks see all of src/.
function(mivu_use_source_tree target)
    target_include_directories(${target} PRIVATE ${MIVU_SOURCE_ROOT})
endfunction()

# mivu_library(name SOURCES... DEPS...): one library per source folder, compiled against the
# view of src/ its folder may include. Consumers of the library bring their own view.
function(mivu_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    file(RELATIVE_PATH folder ${MIVU_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    mivu_include_view(${name} ${folder})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    mivu_defaults(${name})
endfunction()

# mivu_folder_library(name DEPS...): a library of every .cpp in the calling folder.
function(mivu_folder_library name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    mivu_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS})
endfunction()

# mivu_install_man_page(PAGE): installs the man page PAGE (a path relative to the calling folder,
# named NAME.SECTION) compressed, as Debian policy asks and man reads.
function(mivu_install_man_page page)
    get_filename_component(name ${page} NAME)
    string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section ${name})
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/man/${name})
    add_custom_command(OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${page} ${copy}
        COMMAND gzip -9 -n -f ${copy}
        DEPENDS ${page}
        COMMENT "Compressing the man page ${name}" VERBATIM)
    add_custom_target(${name}_man_page ALL DEPENDS ${copy}.gz)
    install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
