# Install rules and the Debian package.
#
# Linux (`cmake --install`, and the .deb built from it by `cpack -G DEB`, prefix /usr):
#   bin/qiro-launcher                    the launcher
#   bin/qiro-player                      a link to the packaged player, for a run by hand
#   lib/qiro-player/slot/qiro-player     the player as packaged: the kiosk session copies this
#                                        folder into the writable slot layout (seed-slots)
#   lib/qiro-player/version              the version written into a seeded slot's .version
#   lib/qiro-player/seed-slots, kiosk-session, kiosk-client
#                                        the slot seeding and the kiosk session
#   lib/systemd/system/qiro-player.service
#   /etc/default/qiro-player             the service's settings (a conffile; an absolute path,
#                                        so an install into a folder takes DESTDIR, not --prefix)
# Fonts are compiled into the player (src/ui, resource "qiro_fonts"): nothing to install.
#
# Windows: the install tree is the slot layout itself, qiro-launcher.exe at the top and the
# player in a/ (windeployqt adds the Qt libraries there; scripts/windows-layout adds
# current.txt, the autostart entry and makes the zip).
#
# Only the player and the launcher are installed: the simulator, the tools and the tests stay
# in the build tree. `install` does not build everything first (scripts/package builds the two
# programs), so packaging a build folder does not compile the test suite.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(WIN32)
  install(TARGETS qiro-launcher RUNTIME DESTINATION .)
  install(TARGETS qiro-player RUNTIME DESTINATION a)
  return()
endif()

set(_pkg_lib lib/qiro-player)
install(TARGETS qiro-launcher RUNTIME DESTINATION bin)
install(TARGETS qiro-player RUNTIME DESTINATION ${_pkg_lib}/slot)

file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/packaging/version" "${PROJECT_VERSION}\n")
file(CREATE_LINK ../lib/qiro-player/slot/qiro-player "${CMAKE_CURRENT_BINARY_DIR}/packaging/qiro-player" SYMBOLIC)
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/version" DESTINATION ${_pkg_lib})
install(FILES "${CMAKE_CURRENT_BINARY_DIR}/packaging/qiro-player" DESTINATION bin)
install(PROGRAMS packaging/seed-slots packaging/kiosk-session packaging/kiosk-client DESTINATION ${_pkg_lib})
install(FILES packaging/qiro-player.service DESTINATION lib/systemd/system)
install(FILES packaging/qiro-player.default DESTINATION /etc/default RENAME qiro-player)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qiro-player)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "QIRO Player maintainers <player@qiro.local>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen digital-signage player with its kiosk session")
# The summary above is the first line; CPack indents these lines and turns the empty one into
# the paragraph mark.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Registers with the signage server under its device identifier, keeps its
content in sync and plays it full screen: layouts, pictures, documents, videos,
web pages, tickers and clocks, within the screen's operating hours.

The service qiro-player starts at boot: an X server of its own (no window
manager, no screen blanking, no pointer) with qiro-launcher as its only client,
run as the system user qiro. The launcher keeps two install slots under
/var/lib/qiro-player/QIROPlayer, so the player can update itself and fall back
to the previous version. Settings: /etc/default/qiro-player.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link come from dpkg-shlibdeps; these are what is loaded or started
# by name: the X server and xinit for the kiosk session, the input driver (touch), xset/xrandr,
# xauth, the logind session the rootless X server needs, the QML modules the player imports,
# the web engine's helper process and the GStreamer plugins that decode the videos.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, xserver-xorg-core, xserver-xorg-input-libinput, xinit, xauth, \
x11-xserver-utils, libpam-systemd, \
qml6-module-qtqml, qml6-module-qtqml-workerscript, qml6-module-qtquick, qml6-module-qtquick-window, \
qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-shapes, \
qml6-module-qtmultimedia, qml6-module-qtwebengine, qml6-module-qtcharts, libqt6webenginecore6-bin, \
gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postinst"
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/prerm"
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/postrm"
  "${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/conffiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_WARN_ON_ABSOLUTE_INSTALL_DESTINATION OFF)
include(CPack)
