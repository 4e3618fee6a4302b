# What `cmake --install` puts on a user's system besides the programs, and the
# Debian package `cpack -G DEB` makes of it (run in the Release build folder).
#
# The manual pages are hand-written roff in docs/man, the one source of them;
# the build compresses them as Debian installs manual pages.

set(TRELVIX_MAN_PAGES trelvix trelvix-ctl trelvix-console trelvix-replay trelvix-sim)
set(man_outputs)
foreach(page IN LISTS TRELVIX_MAN_PAGES)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1)
  set(output ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                     COMMAND gzip -9n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND man_outputs ${output})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES resources/org.trelvix.Trelvix.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
                   COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/packaging/debian/changelog
                           > ${changelog}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB
set(CPACK_PACKAGE_NAME trelvix)
set(CPACK_PACKAGE_VENDOR "The Trelvix developers")
set(CPACK_PACKAGE_CONTACT "Trelvix maintainers <maintainers@users.noreply.c-seed-c0497a15.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool for GPS receivers with a SiRF chipset")
set(CPACK_PACKAGE_INSTALL_DIRECTORY trelvix)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's icon is an SVG image: Qt draws it with its SVG plug-in, which
# no library of the programs names.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6svg6")
# The synopsis is CPACK_PACKAGE_DESCRIPTION_SUMMARY; CPack indents these lines
# and writes the empty one as " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Trelvix finds the port and baud rate a GPS receiver with a SiRF chipset
talks at, shows its status screen (time, fix, position, velocity,
precision, satellites) and reads and changes its settings through SiRF
binary messages. When nothing shows, it checks the port step by step and
says what to do.

Besides the window: trelvix-ctl (settings and the port checks from a
shell), trelvix-console (the status screen in a terminal), trelvix-replay
(a raw log through the receive path) and trelvix-sim (a simulated receiver
on a pseudo-terminal).")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
include(CPack)
