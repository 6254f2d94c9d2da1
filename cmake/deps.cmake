# Third-party libraries of the program (not of lumora_base).
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(CURL REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(LUMORA_PC REQUIRED IMPORTED_TARGET
  libsodium libsecret-1 libpulse libpulse-simple re2 libzip libbrotlienc libbrotlidec
  icu-uc icu-i18n glib-2.0 gio-2.0)

# stb_image (decoding frame images): its headers are included as <stb/…>, so only the library
# is taken from the module (no include flag: compile commands stay as they were).
pkg_check_modules(LUMORA_STB REQUIRED stb)

add_library(lumora_deps INTERFACE)
target_compile_definitions(lumora_deps INTERFACE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
target_link_libraries(lumora_deps INTERFACE
  Threads::Threads SQLite::SQLite3 OpenSSL::SSL OpenSSL::Crypto Boost::boost CURL::libcurl
  fmt::fmt PkgConfig::LUMORA_PC hpdf ${LUMORA_STB_LINK_LIBRARIES})

# The desktop shell's toolkit (lumora_desktop only).
pkg_check_modules(LUMORA_GTK REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1)
add_library(lumora_desktop_deps INTERFACE)
target_link_libraries(lumora_desktop_deps INTERFACE PkgConfig::LUMORA_GTK)
