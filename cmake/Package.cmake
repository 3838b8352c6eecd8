# Installation and the Debian package (tools/package.sh: cpack -G DEB in build/). The program finds
# its helper in libexec/xcbm/ beside its bin/ and keeps its data in the user's folder when installed.
include(GNUInstallDirs)

install(TARGETS xcbm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS xcbm-mdb RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/xcbm)
# The program's own shared libraries go to a private folder, lib/xcbm/ beside bin/ (the executable's
# RUNPATH and base/Libraries.cpp look there).
install(TARGETS xcbm_base xcbm_formats xcbm_core xcbm_media xcbm_gui LIBRARY DESTINATION lib/xcbm)

set(XCBM_PACKAGING ${CMAKE_CURRENT_SOURCE_DIR}/packaging)
# Named by the reverse-DNS id of the AppStream metadata, which the window program gives as its desktop
# file name too.
install(FILES ${XCBM_PACKAGING}/org.example.xcbm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${XCBM_PACKAGING}/org.example.xcbm.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${XCBM_PACKAGING}/xcbm.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${XCBM_PACKAGING}/icons/${size}x${size}/xcbm.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian wants the manual page and the changelog compressed, without a time stamp.
find_program(XCBM_GZIP gzip REQUIRED)
set(XCBM_PACKAGE_FILES ${CMAKE_CURRENT_BINARY_DIR}/package-files)
add_custom_command(
  OUTPUT ${XCBM_PACKAGE_FILES}/xcbm.1.gz ${XCBM_PACKAGE_FILES}/zh_CN/xcbm.1.gz ${XCBM_PACKAGE_FILES}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${XCBM_PACKAGE_FILES}/zh_CN
  COMMAND ${XCBM_GZIP} -9nc ${XCBM_PACKAGING}/xcbm.1 > ${XCBM_PACKAGE_FILES}/xcbm.1.gz
  COMMAND ${XCBM_GZIP} -9nc ${XCBM_PACKAGING}/xcbm.zh_CN.1 > ${XCBM_PACKAGE_FILES}/zh_CN/xcbm.1.gz
  COMMAND ${XCBM_GZIP} -9nc ${XCBM_PACKAGING}/changelog > ${XCBM_PACKAGE_FILES}/changelog.gz
  DEPENDS ${XCBM_PACKAGING}/xcbm.1 ${XCBM_PACKAGING}/xcbm.zh_CN.1 ${XCBM_PACKAGING}/changelog
  VERBATIM)
add_custom_target(xcbm_package_files ALL DEPENDS ${XCBM_PACKAGE_FILES}/xcbm.1.gz ${XCBM_PACKAGE_FILES}/zh_CN/xcbm.1.gz
                                                 ${XCBM_PACKAGE_FILES}/changelog.gz)
# The operator's manual page is Chinese (man picks it in a zh_CN locale); the English one stays beside it.
install(FILES ${XCBM_PACKAGE_FILES}/xcbm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${XCBM_PACKAGE_FILES}/zh_CN/xcbm.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/zh_CN/man1)
install(FILES ${XCBM_PACKAGE_FILES}/changelog.gz ${XCBM_PACKAGING}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME xcbm)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "xcbm developers <xcbm@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "registration system of the high-school proficiency test")
# One string: pieces given apart are a CMake list, joined with ";" at the start of each line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "xcbm (学业水平测试报名系统) registers the candidates of a provincial high-school\n"
       "proficiency test from their identity cards, takes their photos with a webcam,\n"
       "checks the data, imports and exports the files of schools and counties (dBase,\n"
       "Excel, Access) and prints the exam-room stub tables. Every task also runs\n"
       "without a display as a verb of the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build names the architecture it builds for (cmake/aarch64-linux-gnu.cmake).
if(XCBM_DEB_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${XCBM_DEB_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_CURRENT_BINARY_DIR})
# What dpkg-shlibdeps cannot see: plugins Qt loads at run time (SQLite, and PostgreSQL for the
# county server), fonts, the GStreamer elements the
# camera needs, the face classifier's data, Qt's Chinese texts and the printing stack.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, libqt6sql6-psql, fonts-noto-cjk, fonts-hanazono, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, qt6-translations-l10n, opencv-data")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups")
set(CPACK_STRIP_FILES ON)
set(CPACK_SET_DESTDIR OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_CURRENT_BINARY_DIR})
include(CPack)
