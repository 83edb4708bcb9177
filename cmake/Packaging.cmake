# The Debian package: `cpack -G DEB` in a build directory makes mivutouch_VERSION_ARCH.deb of what
# `cmake --install` puts in place (always below /usr, whatever prefix the build was configured
# with), with its run-time dependencies declared, the udev rules reloaded after installation and
# removal, and the debug symbols split off into mivutouch-dbgsym_VERSION_ARCH.ddeb (by build id).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mivutouch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The build number rides in the package's Version after a "+" (0.1.0+42), which keeps the package
# native: the updater's verifier reads it from the control data of a signed package before it is
# opened.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION}+${MIVU_BUILD_NUMBER})
set(CPACK_PACKAGE_VENDOR "Mivu Touch")
set(CPACK_PACKAGE_CONTACT "Mivu Touch <support@${MIVU_VENDOR_HOST}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lets a USB touchscreen drive the pointer of an X11 desktop")
# Lines of at most 80 characters: the control file keeps them as they are.
set(CPACK_PACKAGE_DESCRIPTION "Mivu Touch runs as a tray icon, reads the multi-touch reports of \
USB\ntouchscreens, recognises taps, drags, scrolls and pinches and posts the\nmatching pointer \
events.\n\nThe tools for bug reports come with it: mivutouch-hid records what a\ntouchscreen \
sends, mivutouch-replay plays a recording through the gesture\nlogic and mivutouch-synth makes \
recordings from touch scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${MIVU_VENDOR_HOST}/")
# The shared libraries the programs link, found by dpkg-shlibdeps; the Qt plug-ins the
# application loads at run time (the X11 platform and the SVG icons) are named by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Stripped programs in the package, their debug information in the -dbgsym package.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# The package's documentation: the copyright file and the changelog, compressed as policy asks.
set(mivu_package_doc ${CMAKE_BINARY_DIR}/package-doc)
string(TIMESTAMP mivu_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(MIVU_PACKAGE_VERSION ${CPACK_DEBIAN_PACKAGE_VERSION})
set(MIVU_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(MIVU_CHANGELOG_DATE ${mivu_changelog_date})
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${mivu_package_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${mivu_package_doc}/changelog.gz
    COMMAND gzip -9 -n -k -f ${mivu_package_doc}/changelog
    DEPENDS ${mivu_package_doc}/changelog
    COMMENT "Compressing the package changelog" VERBATIM)
add_custom_target(mivu_package_changelog ALL DEPENDS ${mivu_package_doc}/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${mivu_package_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
include(CPack)
