# The whole-run tests once more, against gen.exe cross-built with MinGW-w64
# and run under Wine, which brings the Windows C runtime's own file handling
# (text-mode CR LF, no rename over an open or existing file), labelled
# "windows". WINDOWS_CRT picks the C runtime that gen.exe links: msvcrt
# (Debian 12's g++-mingw-w64-x86-64-posix) or ucrt, the Universal C Runtime
# that Visual Studio and today's MinGW-w64 toolchains link (Debian 13's
# compiler, from the tree that .ci/ucrt-root makes; see cmake/ucrt-g++).
# Needs wine64 too, which puts nothing on PATH, hence the hint.
include(ExternalProject)
set(WINDOWS_CRT msvcrt CACHE STRING "The C runtime of the Windows tests' gen.exe: msvcrt or ucrt")
set_property(CACHE WINDOWS_CRT PROPERTY STRINGS msvcrt ucrt)
if(WINDOWS_CRT STREQUAL "msvcrt")
  find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
  if(NOT MINGW_CXX)
    message(FATAL_ERROR "WINDOWS_TESTS needs the MinGW-w64 cross compiler "
      "x86_64-w64-mingw32-g++-posix (Debian: g++-mingw-w64-x86-64-posix).")
  endif()
  set(win_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64.cmake)
  set(crt_dll msvcrt.dll)
elseif(WINDOWS_CRT STREQUAL "ucrt")
  execute_process(COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/cmake/ucrt-g++ --version
    RESULT_VARIABLE ucrt_failed OUTPUT_QUIET ERROR_VARIABLE ucrt_error)
  if(ucrt_failed)
    message(FATAL_ERROR "WINDOWS_CRT=ucrt needs the UCRT cross compiler that .ci/ucrt-root "
      "makes (as root): ${ucrt_error}")
  endif()
  set(win_toolchain ${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64-ucrt.cmake)
  set(crt_dll api-ms-win-crt-stdio-l1-1-0.dll)
else()
  message(FATAL_ERROR "WINDOWS_CRT is msvcrt or ucrt, not ${WINDOWS_CRT}.")
endif()
find_program(WINE_LOADER NAMES wine64 wine HINTS /usr/lib/wine)
find_program(WINE_SERVER NAMES wineserver HINTS /usr/lib/wine)
if(NOT WINE_LOADER OR NOT WINE_SERVER)
  message(FATAL_ERROR "WINDOWS_TESTS needs Wine's wine64 and wineserver (Debian: wine64).")
endif()
find_program(MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
if(NOT MINGW_OBJDUMP)
  message(FATAL_ERROR "WINDOWS_TESTS needs x86_64-w64-mingw32-objdump "
    "(Debian: binutils-mingw-w64-x86-64).")
endif()

# gen.exe from this same tree; its own build decides whether to redo anything.
# Where CMake can (3.24), its configure starts from a fresh cache, so that
# only the settings given here take effect.
set(win_dir ${CMAKE_CURRENT_BINARY_DIR}/mingw)
set(win_fresh "")
if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.24)
  set(win_fresh --fresh)
endif()
ExternalProject_Add(gen_exe
  SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}
  BINARY_DIR ${win_dir}
  CMAKE_ARGS
    ${win_fresh}
    -DCMAKE_TOOLCHAIN_FILE=${win_toolchain}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}
    -DBUILD_TESTING=OFF
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${win_dir} --target gen hold
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")
add_dependencies(run_test gen_exe)

# The stage proves the C runtime it names: gen.exe imports its stdio from
# msvcrt.dll, or from the UCRT's api-ms-win-crt-stdio DLL.
add_test(NAME win.crt COMMAND sh -c "\"$0\" -p \"$1\" | grep -qi \"DLL Name: $2\$\""
  ${MINGW_OBJDUMP} ${win_dir}/gen.exe ${crt_dll})
set_tests_properties(win.crt PROPERTIES LABELS windows TIMEOUT 60)

# A Wine prefix of the build's own, made by the win.prefix test before the
# others, whose server win.stop stops after them, so nothing stays running.
# The overrides skip Wine's installer prompts; a console program needs no
# display.
set(wine_env
  WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wineprefix
  WINEDLLOVERRIDES=mscoree,mshtml=
  WINEDEBUG=-all)
# wineboot is Wine's own step, no run under test: where it fails, the
# prefix is made again from nothing, up to 3 times in all, each failure
# said with its exit status. Its stderr goes to the test's output, with
# Wine's error messages and its process channel's warnings, the channels
# that the tests log for Wine's other steps (kWineLog in tests/harness.h).
add_test(NAME win.prefix COMMAND sh -c [=[
for i in 1 2 3; do
  WINEDEBUG=-all,err+all,warn+process "$0" wineboot -i && exit 0
  e=$?
  [ "$i" = 3 ] && break
  echo "win.prefix: started again: wineboot failed (exit $e), start $((i + 1)) of 3" >&2
  "$1" -k; "$1" -w; rm -rf "$WINEPREFIX"
done
echo "win.prefix: wineboot failed 3 times, the last with exit $e" >&2
exit 1]=] ${WINE_LOADER} ${WINE_SERVER})
# -k fails when no server runs; -w then waits until none does.
add_test(NAME win.stop COMMAND sh -c "\"$0\" -k; \"$0\" -w" ${WINE_SERVER})
set_tests_properties(win.prefix PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(win.stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(win.prefix win.stop PROPERTIES
  ENVIRONMENT "${wine_env}" LABELS windows TIMEOUT ${unit_timeout})

# One test for the whole run_test binary: gtest_discover_tests would split
# this list-valued ENVIRONMENT apart.
add_test(NAME win.run COMMAND run_test)
set_tests_properties(win.run PROPERTIES
  ENVIRONMENT "${wine_env};GEN_EXE=${win_dir}/gen.exe;GEN_HOLD=${win_dir}/hold.exe;GEN_RUNNER=${WINE_LOADER};GEN_SERVER=${WINE_SERVER};GEN_EOL=crlf"
  FIXTURES_REQUIRED wine LABELS windows)
# All the whole-run tests in one (measured times are in HACKING.md).
set_tests_properties(win.run PROPERTIES TIMEOUT ${run_timeout})

# The tests of the whole-run tests' own retries under Wine, run under
# tests/wine-standin in front of Wine's loader; they stop runs with strace.
# Like win.run, they start and stop the prefix's one server: never both
# at once.
if(have_strace)
  add_executable(harness_test tests/harness_test.cpp)
  get_target_property(run_defs run_test COMPILE_DEFINITIONS)
  target_compile_definitions(harness_test PRIVATE ${run_defs})
  target_link_libraries(harness_test PRIVATE GTest::gtest_main)
  add_dependencies(harness_test gen_exe)
  add_test(NAME win.harness COMMAND harness_test)
  set_tests_properties(win.harness PROPERTIES
    ENVIRONMENT "${wine_env};GEN_EXE=${win_dir}/gen.exe;GEN_RUNNER=${CMAKE_CURRENT_SOURCE_DIR}/tests/wine-standin;STANDIN_REAL=${WINE_LOADER};GEN_SERVER=${WINE_SERVER};GEN_EOL=crlf"
    FIXTURES_REQUIRED wine LABELS windows TIMEOUT ${run_timeout})
  set_tests_properties(win.run win.harness PROPERTIES RESOURCE_LOCK wineprefix)
else()
  message(WARNING "strace is missing, so win.harness, the tests of the Windows tests' "
    "retries, is left out.")
endif()
