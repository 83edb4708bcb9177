# The Debian package: `cpack -G DEB` in a build directory makes mivutouch_VERSION_ARCH.deb of what
# `cmake --install` puts in place, with its run-time dependencies declared and the udev rules
# reloaded after installation and removal.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mivutouch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Mivu Touch")
set(CPACK_PACKAGE_CONTACT "Mivu Touch <support@mivutouch.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lets a USB touchscreen drive the pointer of an X11 desktop")
set(CPACK_PACKAGE_DESCRIPTION "Mivu Touch runs as a tray icon, reads the multi-touch reports of \
USB touchscreens, recognises taps, drags, scrolls and pinches and posts the matching pointer events.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://mivutouch.invalid/")
# The shared libraries the programs link, found by dpkg-shlibdeps; the Qt plug-ins the
# application loads at run time (the X11 platform and the SVG icons) are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
