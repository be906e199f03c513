# Shared build settings and the helpers every folder uses.

add_compile_options(-Wall -Wextra)
if(KESTRUNE_SANITIZE)
    # float-cast-overflow is not part of gcc's "undefined": a float from a file turned into an
    # int is exactly the kind of fault these builds are for.
    add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all)
endif()
if(KESTRUNE_TSAN)
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
if(KESTRUNE_FUZZ)
    # Everything carries coverage for libFuzzer and the sanitizers; fuzz/ links the fuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(pugixml QUIET)
find_package(OpenGL QUIET)
find_package(OpenAL QUIET)
if(PkgConfig_FOUND)
    pkg_check_modules(GLFW3 QUIET IMPORTED_TARGET glfw3)
    pkg_check_modules(LUA52 QUIET IMPORTED_TARGET lua5.2)
endif()

# kestrune_library(<target> [DEPS <targets>...])
# One static library from every .cpp of the calling folder; includes are rooted at the repository.
function(kestrune_library target)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(${target} STATIC ${sources})
        target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    else()
        # headers only, so far
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
    endif()
endfunction()
