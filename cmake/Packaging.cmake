# Install rules ("cmake --install", GNUInstallDirs) and the Debian package
# made from them by CPack ("cmake --build build --target package", or cpack
# in the build folder): zornflash_<version>_<arch>.deb.
#
#   bin/                               zornflash, zornflash-cli (when built)
#   share/applications/                zornflash.desktop (menu entry)
#   share/icons/hicolor/*/apps/        zornflash.png at 64, 128, 256; zornflash.svg (scalable)
#   share/metainfo/                    zornflash.metainfo.xml (AppStream)
#   share/man/man1/                    zornflash.1.gz, zornflash-cli.1.gz
#   share/doc/zornflash/               copyright, changelog.gz (Debian's place)
#   lib/systemd/user/                  zornflash-watch.service (with zornflash-cli)
#
# Included last from the top CMakeLists.txt, so that every program target is
# known here whichever folder defines it.

set(ZRN_DIST ${PROJECT_SOURCE_DIR}/dist)
set(ZRN_DIST_BUILD ${PROJECT_BINARY_DIR}/dist)

# Manual pages and the changelog are installed compressed (gzip -9n: no name
# or time stamp inside, so the same file every build), as Debian wants them.
function(zrn_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZRN_DIST_BUILD}/man
    COMMAND gzip -9n -c ${source} > ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(zrn_installed_pages "")
foreach(program zornflash zornflash-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(UNIX)
      zrn_gzip(${ZRN_DIST}/man/${program}.1 ${ZRN_DIST_BUILD}/man/${program}.1.gz)
      list(APPEND zrn_installed_pages ${ZRN_DIST_BUILD}/man/${program}.1.gz)
      install(FILES ${ZRN_DIST_BUILD}/man/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endforeach()

if(UNIX AND TARGET zornflash)
  install(FILES ${ZRN_DIST}/zornflash.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${ZRN_DIST}/zornflash.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 64 128 256)
    install(FILES ${ZRN_DIST}/icons/hicolor/${size}x${size}/apps/zornflash.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${ZRN_DIST}/icons/zornflash.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# zornflash-cli watch as a systemd user service (a preparation bench). It
# names the program without a folder: systemd finds it in /usr/bin or
# /usr/local/bin.
if(UNIX AND NOT APPLE AND TARGET zornflash-cli)
  install(FILES ${ZRN_DIST}/zornflash-watch.service DESTINATION lib/systemd/user)
endif()

if(UNIX AND zrn_installed_pages)
  # Debian's documentation folder is named after the package.
  zrn_gzip(${ZRN_DIST}/debian/changelog ${ZRN_DIST_BUILD}/changelog.gz)
  install(FILES ${ZRN_DIST}/debian/copyright ${ZRN_DIST_BUILD}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zornflash)
  add_custom_target(zrn_dist_files ALL DEPENDS ${zrn_installed_pages} ${ZRN_DIST_BUILD}/changelog.gz)
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zornflash)
set(CPACK_PACKAGE_VENDOR Korvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Korvane <zornflash@korvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware updater for Korvane MIRAVO lighting interfaces")
set(CPACK_PACKAGE_DESCRIPTION "Zornflash updates the firmware of Korvane's MIRAVO ONE and MIRAVO TWO
lighting-control interfaces over the local IPv4 network: it finds every
interface by UDP broadcast (port 13724), locks it, sends the chosen
firmware file line by line with live progress and reports the new
version. It keeps a local firmware folder filled from the maker's web
server and speaks English and Portuguese (Brazil).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zornflash.example/)
# The libraries' packages from dpkg-shlibdeps; the window program also needs
# Qt's platform plugins (xcb, wayland), which no library links to.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET zornflash)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
