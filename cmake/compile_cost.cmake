# What the build spends: debug information, precompiled headers and unity batches.
#
# Debug information is line tables only (-g1): backtraces and profilers keep their file and
# line, the object files are several times smaller and link faster. Configure with
# -DLUMORA_FULL_DEBUG_INFO=ON for variables and types in the debugger.
option(LUMORA_FULL_DEBUG_INFO "Full debug information (-g) instead of line tables (-g1)" OFF)
option(LUMORA_PRECOMPILED_HEADERS "Precompile the headers most sources include" ON)
option(LUMORA_UNITY_TESTS "Compile the test executables' sources in batches" ON)
if(NOT LUMORA_FULL_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# Header sets, each a superset of the one before, so one target's precompiled header serves
# every target of its set (lumora_pch_reuse).
set(LUMORA_PCH_base
  <algorithm> <chrono> <cstdint> <cstring> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <span> <string> <string_view> <thread> <utility> <variant> <vector>
  [["core/error.hpp"]] [["core/result.hpp"]] [["json/codec.hpp"]])
set(LUMORA_PCH_core ${LUMORA_PCH_base}
  <fstream> <sqlite3.h> [["core/time.hpp"]] [["database/pool.hpp"]] [["app/command.hpp"]]
  [["services/ai/service.hpp"]])
set(LUMORA_PCH_tests ${LUMORA_PCH_core}
  <gtest/gtest.h> <gmock/gmock.h> [["support/temp_dir.hpp"]] [["support/database.hpp"]]
  [["support/database_commands.hpp"]])
set(LUMORA_PCH_bench ${LUMORA_PCH_core} <benchmark/benchmark.h>)

# g++ 12 reports false array-bounds, string-overread and string-overflow warnings in inlined
# standard library code (string copies) only when that code comes from a precompiled header.
set(LUMORA_PCH_WARNINGS
  $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow>)

# Precompiles header set SET for TARGET.
function(lumora_pch target set)
  if(LUMORA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${LUMORA_PCH_${set}})
    target_compile_options(${target} PRIVATE ${LUMORA_PCH_WARNINGS})
  endif()
endfunction()

# TARGET uses the precompiled header of FROM (same flags and definitions needed).
function(lumora_pch_reuse target from)
  if(LUMORA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
    target_compile_options(${target} PRIVATE ${LUMORA_PCH_WARNINGS})
  endif()
endfunction()

# Test code: optimised lightly (-O1), in unity batches of eight sources. File-scope names in
# one test executable must therefore be unique across its files: shared helpers live in
# tests/support, the rest are named after their file.
function(lumora_test_code target)
  target_compile_options(${target} PRIVATE -O1)
  if(LUMORA_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()
