# Language level, warnings and code generation, the same for every target.

set(CMAKE_C_STANDARD 99)
set(CMAKE_C_EXTENSIONS OFF)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Every layer ends up inside one plug-in file, which exports only what it names. The flag is given by hand so that
# programs get the same one as libraries, and can share their precompiled headers.
if(NOT WIN32)
  add_compile_options(-fPIC)
endif()
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

# Settings structs are filled with designated initialisers that leave out the defaults.
add_compile_options(-Wall -Wextra -Werror -Wno-missing-field-initializers
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor> $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 raises these falsely inside std::string and std::vector when it optimises (GCC bugs 105329 and 107852).
  add_compile_options(-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()

if(ULVO_SANITIZERS)
  add_compile_options(-fsanitize=${ULVO_SANITIZERS} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
  add_link_options(-fsanitize=${ULVO_SANITIZERS})
  if(ULVO_SANITIZERS STREQUAL "thread")
    add_compile_options(-Wno-tsan) # Asio has a fence, which the sanitizer does not model.
  endif()
endif()

if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX NOGDI)
  add_compile_options(-Wa,-mbig-obj)
  add_link_options(-static) # A missing runtime DLL would keep the player from loading the plug-in.
endif()

find_program(ULVO_CCACHE ccache)
if(ULVO_CCACHE)
  foreach(language C CXX)
    set(CMAKE_${language}_COMPILER_LAUNCHER
        env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_DEPEND=1 CCACHE_INODECACHE=1
        CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ULVO_CCACHE})
  endforeach()
endif()
