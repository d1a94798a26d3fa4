# `cmake --install build [--prefix DIR]`: the game in bin/, its content in share/lumavex, the
# desktop entry, icons, AppStream metainfo, man page and licence where a desktop looks for
# them. `cmake --build build --target package` makes a .deb of the same.
set(LX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(LX_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(LX_APP_ID example.lumavex.Lumavex)

configure_file(${LX_PACKAGING}/lumavex.6.in ${LX_PACKAGING_OUT}/lumavex.6 @ONLY)
configure_file(${LX_PACKAGING}/${LX_APP_ID}.metainfo.xml ${LX_PACKAGING_OUT}/${LX_APP_ID}.metainfo.xml @ONLY)
configure_file(${LX_PACKAGING}/changelog.in ${LX_PACKAGING_OUT}/changelog @ONLY)
# Debian wants the man page and changelog compressed, reproducibly (no name, no time).
find_program(LX_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${LX_PACKAGING_OUT}/lumavex.6.gz ${LX_PACKAGING_OUT}/changelog.gz
  COMMAND ${LX_GZIP} -9nkf ${LX_PACKAGING_OUT}/lumavex.6 ${LX_PACKAGING_OUT}/changelog
  DEPENDS ${LX_PACKAGING_OUT}/lumavex.6 ${LX_PACKAGING_OUT}/changelog VERBATIM)
add_custom_target(lx_packaging ALL DEPENDS ${LX_PACKAGING_OUT}/lumavex.6.gz ${LX_PACKAGING_OUT}/changelog.gz)

install(TARGETS lumavex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The staged content folder as it is: committed tables and charts, generated music and pictures.
install(DIRECTORY ${LX_STAGED_ASSETS_DIR}/ DESTINATION ${LX_INSTALL_DATA_DIR})
install(DIRECTORY ${LX_GENERATED_ASSETS_DIR}/Icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${LX_PACKAGING}/lumavex.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${LX_PACKAGING_OUT}/${LX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${LX_PACKAGING_OUT}/lumavex.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${LX_PACKAGING}/copyright ${LX_PACKAGING_OUT}/changelog.gz ${CMAKE_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumavex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Lumavex developers")
set(CPACK_PACKAGE_CONTACT "The Lumavex developers <dev@lumavex.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rhythm game of five lanes, taps, holds, slides and traces")
# The extended description, wrapped for dpkg (CPack indents every line).
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Notes scroll down five lanes towards a hit line; tap, hold, slide and trace"
  "them in time with the music, every note judged by its timing. Music"
  "selection, results and records, a rating, a shop, items, story dialogues"
  "and settings sit around the play; sign-in and cloud saves run on an"
  "embedded backend, so the game plays offline. Mouse, touch screen or keyboard.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Debian keeps games in /usr/games and their data in /usr/share/games: the "package" preset
# builds with that layout (the default one is bin/ and share/lumavex).
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumavex.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
