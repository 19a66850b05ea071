# Packaging: what a Debian system expects beside the programs (manual pages, bash completion, AppStream
# metainfo, copyright, changelog) and CPack's DEB generator, which writes korvane_<version>_amd64.deb.
# Not: the programs' own install rules, the desktop entry, the file type or the icons (src/app has those).
include(GNUInstallDirs)

set(KORVANE_MAINTAINER "Korvane maintainers <maintainers@users.noreply.c-seed-ea5464d1.example>")
# Korvane has no published home yet: the AppStream ID and the addresses its metainfo needs name the
# domain reserved for examples, and are changed here once there is one.
set(KORVANE_HOMEPAGE "https://example.org/korvane/")
set(KORVANE_APPSTREAM_ID "org.example.korvane")
# SOURCE_DATE_EPOCH, when set, makes the dates and so the package reproducible.
string(TIMESTAMP KORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KORVANE_RELEASE_DATE "%Y-%m-%d" UTC)
set(KORVANE_MANUAL_DATE ${KORVANE_RELEASE_DATE})

# Folders made by the install get 0755 whatever the umask, as Debian requires of a package's folders.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(packaging ${PROJECT_SOURCE_DIR}/packaging)
set(made ${PROJECT_BINARY_DIR}/packaging)
foreach(page korvane.1 korvane-render.1)
  configure_file(${packaging}/${page} ${made}/${page} @ONLY)
endforeach()
configure_file(${packaging}/changelog.in ${made}/changelog @ONLY)
configure_file(${packaging}/korvane.metainfo.xml.in ${made}/${KORVANE_APPSTREAM_ID}.metainfo.xml @ONLY)

# Debian keeps manual pages and the changelog compressed, without a time stamp (-n), at the highest level.
find_program(KORVANE_GZIP gzip REQUIRED)
set(compressed)
foreach(file korvane.1 korvane-render.1 changelog)
  add_custom_command(OUTPUT ${made}/gz/${file}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${made}/${file} ${made}/gz/${file}
    COMMAND ${KORVANE_GZIP} -9nf ${made}/gz/${file}
    DEPENDS ${made}/${file}
    VERBATIM)
  list(APPEND compressed ${made}/gz/${file}.gz)
endforeach()
add_custom_target(korvane_packaging_files ALL DEPENDS ${compressed})

install(FILES ${made}/gz/korvane.1.gz ${made}/gz/korvane-render.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${made}/gz/changelog.gz ${packaging}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${made}/${KORVANE_APPSTREAM_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${packaging}/korvane-render.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME korvane-render)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvane)
set(CPACK_PACKAGE_VENDOR "The Korvane developers")
set(CPACK_PACKAGE_CONTACT ${KORVANE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sound track editor for silent video clips")
set(CPACK_PACKAGE_DESCRIPTION [[
Korvane lays a sound track under a silent video clip. Sounds are bound to
keys and placed on a timeline of ten layers per video frame by typing the
keys while the clip plays or is stepped frame by frame; volume and pan
envelopes shape them, and playback plays the mix the export writes.

The mix is exported as one 16-bit stereo 44100 Hz WAV file, or as the
finished film: the clip's own pictures with the new, lossless sound track.
korvane-render renders a project from the command line, without a display.
]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries are read from the binaries themselves, so no -dev package is ever asked for.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The forms are laid out for Liberation Sans, which Qt finds through fontconfig, unseen by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-liberation2)
# The desktop's caches of file types, menu entries and icons, which Debian's triggers keep current.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageIconCheck.cmake)
include(CPack)
