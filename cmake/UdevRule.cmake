# The udev rule that gives the user at the seat access to touchscreens, and the helper it imports
# (mivutouch-udev-id, in PREFIX/lib/udev). udev reads rules from /usr/lib/udev/rules.d (packages)
# and /etc/udev/rules.d (local installs), never from /usr/local, and runs an imported program by
# its absolute path, so the rule is written at install time for the prefix it is installed to:
# a package (installed to /usr whatever prefix the build was configured with) gets its rule in
# /usr/lib/udev/rules.d, any other prefix in /etc/udev/rules.d.
set(MIVU_UDEV_RULE_TEMPLATE ${CMAKE_SOURCE_DIR}/tools/mivutouch-udev-id/70-mivutouch.rules.in)

# The rule for this build's own prefix, which the settings window offers to install.
set(MIVU_UDEV_ID "${CMAKE_INSTALL_PREFIX}/lib/udev/mivutouch-udev-id")
set(MIVU_UDEV_RULE ${CMAKE_BINARY_DIR}/udev/70-mivutouch.rules)
configure_file(${MIVU_UDEV_RULE_TEMPLATE} ${MIVU_UDEV_RULE} @ONLY)
unset(MIVU_UDEV_ID)

# mivu_install_udev_rule(HELPER_TARGET): installs the helper and the rule (component udev).
function(mivu_install_udev_rule helper)
    install(TARGETS ${helper} RUNTIME DESTINATION lib/udev COMPONENT udev)
    # Staged apart for each destination, so that installs running at once (cpack, tests) never
    # write one another's rule.
    install(CODE "
        if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
            set(rules_dir \"/usr/lib/udev/rules.d\")
        else()
            set(rules_dir \"/etc/udev/rules.d\")
        endif()
        set(MIVU_UDEV_ID \"\${CMAKE_INSTALL_PREFIX}/lib/udev/$<TARGET_FILE_NAME:${helper}>\")
        string(MD5 destination \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
        set(staged \"${CMAKE_BINARY_DIR}/udev/install/\${destination}/70-mivutouch.rules\")
        configure_file(\"${MIVU_UDEV_RULE_TEMPLATE}\" \"\${staged}\" @ONLY)
        file(INSTALL DESTINATION \"\${rules_dir}\" TYPE FILE
             PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES \"\${staged}\")
    " COMPONENT udev)
endfunction()
