# The Windows build (presets windows-x86 and windows-x64, cross-compiled with MinGW-w64): what it
# stands on besides the system's own interfaces, and how its programs are linked and run.
#
# VANTOREL_WINDOWS_DEPS is the folder scripts/windows-deps.sh fills for the target: GoogleTest and
# PCRE2, built from the sources Debian ships.
set(VANTOREL_WINDOWS_DEPS "" CACHE PATH "What scripts/windows-deps.sh built for the target")
if(NOT EXISTS "${VANTOREL_WINDOWS_DEPS}/lib/libpcre2-16.a")
  message(FATAL_ERROR "No PCRE2 for the target in '${VANTOREL_WINDOWS_DEPS}': run "
                      "scripts/windows-deps.sh ${CMAKE_SYSTEM_PROCESSOR} first")
endif()
list(PREPEND CMAKE_PREFIX_PATH "${VANTOREL_WINDOWS_DEPS}")
list(APPEND CMAKE_FIND_ROOT_PATH "${VANTOREL_WINDOWS_DEPS}")

# The system's wide-character interfaces throughout, and nothing older than Windows 10 asked for.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00)
# libgcc, libstdc++ and winpthreads inside each exe: it needs only the DLLs every Windows has.
add_link_options(-static)

add_library(vantorel_pcre2 INTERFACE)
target_include_directories(vantorel_pcre2 SYSTEM INTERFACE "${VANTOREL_WINDOWS_DEPS}/include")
target_compile_definitions(vantorel_pcre2 INTERFACE PCRE2_STATIC)
target_link_libraries(vantorel_pcre2 INTERFACE "${VANTOREL_WINDOWS_DEPS}/lib/libpcre2-16.a")

# The JSON library (header-only) as its own package would give it.
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                           "${VANTOREL_WINDOWS_DEPS}/include")

# The suites run under Wine, in a prefix of the build's own (scripts/wine_run.sh); 32-bit code
# cannot run on these machines, so the 32-bit build's tests are built but not run.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PROJECT_SOURCE_DIR}/scripts/wine_run.sh;${CMAKE_BINARY_DIR}/wine")
  set(VANTOREL_WINDOWS_RUNS_TESTS ON)
else()
  set(VANTOREL_WINDOWS_RUNS_TESTS OFF)
endif()
