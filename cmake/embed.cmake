# Packages the front end's dist/ folder into lumora_core: tools/embed_assets.cpp compresses
# every file (Brotli, window bits 22, identical files share one block) into assets.bin and
# writes the lookup table; a generated .S file links the blob in with .incbin.
#
# The folder is frontend/dist, built by scripts/frontend.sh (scripts/build.sh runs it before
# configuring); LUMORA_FRONTEND_DIST names another one.
enable_language(ASM)

set(LUMORA_FRONTEND_DIST "${CMAKE_SOURCE_DIR}/frontend/dist" CACHE PATH "Front-end build output to package")
if(NOT EXISTS ${LUMORA_FRONTEND_DIST}/index.html)
  message(FATAL_ERROR "No front end in ${LUMORA_FRONTEND_DIST}: build it first with scripts/frontend.sh "
                      "(scripts/build.sh does)")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(_lumora_quality 5)
else()
  set(_lumora_quality 11)
endif()
set(LUMORA_ASSET_QUALITY ${_lumora_quality} CACHE STRING "Brotli quality of the packaged front end (0-11)")

add_executable(lumora_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_include_directories(lumora_embed_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
pkg_check_modules(LUMORA_BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
target_link_libraries(lumora_embed_assets PRIVATE PkgConfig::LUMORA_BROTLIENC)

file(GLOB_RECURSE LUMORA_FRONTEND_FILES CONFIGURE_DEPENDS ${LUMORA_FRONTEND_DIST}/*)
set(_lumora_assets_dir ${CMAKE_BINARY_DIR}/generated/assets)
set(_lumora_assets_outputs
  ${_lumora_assets_dir}/assets.bin ${_lumora_assets_dir}/assets_table.cpp ${_lumora_assets_dir}/assets_blob.S)
add_custom_command(
  OUTPUT ${_lumora_assets_outputs}
  COMMAND lumora_embed_assets ${LUMORA_FRONTEND_DIST} ${_lumora_assets_dir} ${LUMORA_ASSET_QUALITY}
  DEPENDS lumora_embed_assets ${LUMORA_FRONTEND_FILES}
  COMMENT "Packaging the front end from ${LUMORA_FRONTEND_DIST}"
  VERBATIM)
set_source_files_properties(${_lumora_assets_dir}/assets_blob.S PROPERTIES
  OBJECT_DEPENDS ${_lumora_assets_dir}/assets.bin)
target_sources(lumora_core PRIVATE ${_lumora_assets_dir}/assets_table.cpp ${_lumora_assets_dir}/assets_blob.S)
