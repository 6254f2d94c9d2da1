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
                                     ${CMAKE_SOURCE_DIR}/src/shell/bridge/protocol.cpp
                                     ${CMAKE_SOURCE_DIR}/src/shell/extension/http_rules.cpp)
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
  target_sources(fuzz_export_names PRIVATE ${CMAKE_SOURCE_DIR}/src/services/export/names.cpp
                                           ${CMAKE_SOURCE_DIR}/src/platform/text/char_class.cpp)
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
                                               ${CMAKE_SOURCE_DIR}/src/services/export/names.cpp
                                               ${CMAKE_SOURCE_DIR}/src/platform/text/char_class.cpp)
  target_link_libraries(fuzz_extension_router PRIVATE PkgConfig::LUMORA_FUZZ_ICU)
endif()

# The pipeline's model-answer readers: RE2 for the summary repair, ICU for the topic list.
foreach(target fuzz_pipeline_summary fuzz_pipeline_answers)
  if(TARGET ${target})
    find_package(PkgConfig REQUIRED)
    if(NOT TARGET PkgConfig::LUMORA_FUZZ_ICU)
      pkg_check_modules(LUMORA_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
    endif()
    if(NOT TARGET PkgConfig::LUMORA_FUZZ_RE2)
      pkg_check_modules(LUMORA_FUZZ_RE2 REQUIRED IMPORTED_TARGET re2)
    endif()
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src/services/pipeline/answers.cpp
                                     ${CMAKE_SOURCE_DIR}/src/services/pipeline/readers.cpp)
    target_link_libraries(${target} PRIVATE PkgConfig::LUMORA_FUZZ_ICU PkgConfig::LUMORA_FUZZ_RE2)
  endif()
endforeach()
# The frame hash: its decoder is Debian's stb_image.
if(TARGET fuzz_average_hash OR TARGET fuzz_hash_text)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LUMORA_FUZZ_STB REQUIRED IMPORTED_TARGET stb)
  foreach(t fuzz_average_hash fuzz_hash_text)
    target_sources(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src/services/keyframes/hash.cpp)
    target_link_libraries(${t} PRIVATE PkgConfig::LUMORA_FUZZ_STB)
  endforeach()
endif()
# The action items' append (the co-pilot's and the extension's decisions).
if(TARGET fuzz_live_action_items)
  target_sources(fuzz_live_action_items PRIVATE ${CMAKE_SOURCE_DIR}/src/services/live/action_items_text.cpp)
endif()
# The universal search's query text against SQLite's FTS5 (its character classes need ICU).
if(TARGET fuzz_fts_query)
  find_package(SQLite3 REQUIRED)
  if(NOT TARGET PkgConfig::LUMORA_FUZZ_ICU)
    pkg_check_modules(LUMORA_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
  endif()
  target_sources(fuzz_fts_query PRIVATE ${CMAKE_SOURCE_DIR}/src/services/search/query_text.cpp
                                        ${CMAKE_SOURCE_DIR}/src/services/search/lecture_operands.cpp
                                        ${CMAKE_SOURCE_DIR}/src/platform/text/char_class.cpp)
  target_link_libraries(fuzz_fts_query PRIVATE SQLite::SQLite3 PkgConfig::LUMORA_FUZZ_ICU)
endif()
# The Slack webhook check against libcurl's URL parser.
if(TARGET fuzz_webhook)
  pkg_check_modules(LUMORA_FUZZ_CURL REQUIRED IMPORTED_TARGET libcurl)
  target_sources(fuzz_webhook PRIVATE ${CMAKE_SOURCE_DIR}/src/services/integrations/webhook.cpp)
  target_link_libraries(fuzz_webhook PRIVATE PkgConfig::LUMORA_FUZZ_CURL)
endif()
# The study tools' pure rules: the assignment helper's splitter and the study actions' results.
if(TARGET fuzz_study_tools)
  target_sources(fuzz_study_tools PRIVATE ${CMAKE_SOURCE_DIR}/src/services/productivity/samples.cpp
                                          ${CMAKE_SOURCE_DIR}/src/services/study_actions/results.cpp)
endif()

# The task list's documents and the stored form of artifact answers.
if(TARGET fuzz_action_items)
  target_sources(fuzz_action_items PRIVATE ${CMAKE_SOURCE_DIR}/src/services/action_items/documents.cpp)
endif()
if(TARGET fuzz_artifact_answer)
  target_sources(fuzz_artifact_answer PRIVATE ${CMAKE_SOURCE_DIR}/src/services/artifacts/cleaning.cpp)
endif()
# The one-shot AI questions' readers: model replies, folder answers, stored vectors (ICU for
# the case-blind not-found test).
if(TARGET fuzz_chat_answers)
  find_package(PkgConfig REQUIRED)
  if(NOT TARGET PkgConfig::LUMORA_FUZZ_ICU)
    pkg_check_modules(LUMORA_FUZZ_ICU REQUIRED IMPORTED_TARGET icu-uc)
  endif()
  target_sources(fuzz_chat_answers PRIVATE ${CMAKE_SOURCE_DIR}/src/services/chat/readers.cpp
                                           ${CMAKE_SOURCE_DIR}/src/platform/text/case.cpp)
  target_link_libraries(fuzz_chat_answers PRIVATE PkgConfig::LUMORA_FUZZ_ICU)
endif()
