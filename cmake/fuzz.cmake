# libFuzzer targets over the base library. Configure with clang (preset "fuzz").
set(LUMORA_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
target_compile_options(lumora_base PRIVATE ${LUMORA_FUZZ_FLAGS})
file(GLOB LUMORA_FUZZ_TARGETS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/fuzz_*.cpp)
foreach(src ${LUMORA_FUZZ_TARGETS})
  get_filename_component(name ${src} NAME_WE)
  add_executable(${name} ${src})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE lumora_base)
endforeach()

# The bridge's parsers and checks need only OpenSSL besides the base library.
if(TARGET fuzz_bridge)
  find_package(OpenSSL REQUIRED)
  target_sources(fuzz_bridge PRIVATE ${CMAKE_SOURCE_DIR}/src/shell/bridge/access.cpp
                                     ${CMAKE_SOURCE_DIR}/src/shell/bridge/file_route.cpp
                                     ${CMAKE_SOURCE_DIR}/src/shell/bridge/protocol.cpp)
  target_link_libraries(fuzz_bridge PRIVATE OpenSSL::Crypto)
endif()

# The chat search words against SQLite's FTS5.
if(TARGET fuzz_chat_search)
  find_package(SQLite3 REQUIRED)
  target_sources(fuzz_chat_search PRIVATE ${CMAKE_SOURCE_DIR}/src/services/chat/search_words.cpp)
  target_link_libraries(fuzz_chat_search PRIVATE SQLite::SQLite3)
endif()

# The folder lock's stored-value check needs libsodium and OpenSSL.
if(TARGET fuzz_folder_lock)
  find_package(OpenSSL REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMORA_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  target_sources(fuzz_folder_lock PRIVATE ${CMAKE_SOURCE_DIR}/src/services/folders/password.cpp)
  target_link_libraries(fuzz_folder_lock PRIVATE OpenSSL::Crypto PkgConfig::LUMORA_SODIUM)
endif()

# The export's texts and names need ICU; the bundle reader needs libzip.
if(TARGET fuzz_export_names)
  if(NOT TARGET PkgConfig::LUMORA_FUZZ_ICU)
    pkg_check_modules(LUMORA_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
  endif()
  target_sources(fuzz_export_names PRIVATE ${CMAKE_SOURCE_DIR}/src/services/export/names.cpp)
  target_link_libraries(fuzz_export_names PRIVATE PkgConfig::LUMORA_FUZZ_ICU)
endif()
if(TARGET fuzz_export_bundle)
  pkg_check_modules(LUMORA_FUZZ_ZIP REQUIRED IMPORTED_TARGET libzip)
  target_sources(fuzz_export_bundle PRIVATE ${CMAKE_SOURCE_DIR}/src/services/export/bundle_archive.cpp)
  target_link_libraries(fuzz_export_bundle PRIVATE PkgConfig::LUMORA_FUZZ_ZIP)
endif()

# The native-messaging frames, and the router's decision with the note sanitiser (whose
# escaping is the export's, with ICU).
if(TARGET fuzz_native_frames)
  target_sources(fuzz_native_frames PRIVATE ${CMAKE_SOURCE_DIR}/src/shell/native_host/frames.cpp)
endif()
if(TARGET fuzz_extension_router)
  if(NOT TARGET PkgConfig::LUMORA_FUZZ_ICU)
    pkg_check_modules(LUMORA_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
  endif()
  target_sources(fuzz_extension_router PRIVATE ${CMAKE_SOURCE_DIR}/src/services/extension/route.cpp
                                               ${CMAKE_SOURCE_DIR}/src/services/extension/note_html.cpp
                                               ${CMAKE_SOURCE_DIR}/src/services/export/names.cpp)
  target_link_libraries(fuzz_extension_router PRIVATE PkgConfig::LUMORA_FUZZ_ICU)
endif()

# The Slack webhook check against libcurl's URL parser.
if(TARGET fuzz_webhook)
  pkg_check_modules(LUMORA_FUZZ_CURL REQUIRED IMPORTED_TARGET libcurl)
  target_sources(fuzz_webhook PRIVATE ${CMAKE_SOURCE_DIR}/src/services/integrations/webhook.cpp)
  target_link_libraries(fuzz_webhook PRIVATE PkgConfig::LUMORA_FUZZ_CURL)
endif()
