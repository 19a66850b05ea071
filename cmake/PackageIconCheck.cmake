# Run by cpack before it packs: refuses a package whose PNG icons were not drawn (no rsvg-convert at configure time).
if(NOT EXISTS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/icons/hicolor/48x48/apps/korvane.png")
  message(FATAL_ERROR "The package would have no PNG icons: install rsvg-convert (Debian package librsvg2-bin), "
                      "configure the build again and make the package again.")
endif()
