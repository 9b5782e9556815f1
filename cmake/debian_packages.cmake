# The Debian packages, made by `cpack` from the install rules (scripts/package runs it): `beamlet`,
# the program, and `tovik-theme-default`, the default theme. Both take the project's version.
set(BEAMLET_MAINTAINER "Beamlet developers <beamlet@example.org>")

# Each package's copyright and changelog, which Debian asks for in its doc directory; a plain
# `cmake --install` leaves them out.
string(TIMESTAMP BEAMLET_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in" "${PROJECT_BINARY_DIR}/packaging/changelog" @ONLY)
execute_process(COMMAND gzip -9nc "${PROJECT_BINARY_DIR}/packaging/changelog"
  OUTPUT_FILE "${PROJECT_BINARY_DIR}/packaging/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
function(beamlet_package_docs component package)
  set(doc "${CMAKE_INSTALL_DATADIR}/doc/${package}")
  install(FILES "${PROJECT_SOURCE_DIR}/packaging/${package}.copyright" DESTINATION "${doc}"
    RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES "${PROJECT_BINARY_DIR}/packaging/changelog.gz" DESTINATION "${doc}"
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endfunction()
beamlet_package_docs(beamlet beamlet)
beamlet_package_docs(theme tovik-theme-default)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL beamlet theme)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BEAMLET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE beamlet)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_BEAMLET_PACKAGE_NAME beamlet)
# The dependencies are those of the shared libraries the program links. libEGL is opened at run
# time, so no library names it; without it the program draws in software.
set(CPACK_DEBIAN_BEAMLET_PACKAGE_SHLIBDEPS ON)
# Without a theme the program exits at once; shlibdeps adds the libraries to this.
set(CPACK_DEBIAN_BEAMLET_PACKAGE_DEPENDS "tovik-theme-default | tovik-theme")
# The cursor theme is drawn where the compositor has no cursor-shape manager.
set(CPACK_DEBIAN_BEAMLET_PACKAGE_RECOMMENDS "libegl1, adwaita-icon-theme")
set(CPACK_COMPONENT_BEAMLET_DESCRIPTION "full-screen status screen for Wayland
Beamlet shows the machine's address, http://<address>:8080, as a QR code and
as text, under its theme's logo and over its wallpaper, in a light or a dark
mode, while a small HTTP status endpoint answers on port 8080.
It runs on any Wayland compositor: as a layer-shell surface where the
compositor offers one (sway), otherwise as a full-screen window (GNOME,
weston).")

set(CPACK_DEBIAN_THEME_PACKAGE_NAME tovik-theme-default)
set(CPACK_DEBIAN_THEME_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_THEME_PACKAGE_PROVIDES tovik-theme)
set(CPACK_COMPONENT_THEME_DESCRIPTION "default theme of the tovik toolkit
The theme named default that tovik applications such as Beamlet load:
colours, gradients and shadows of a light and a dark mode, with their
logos and wallpapers, in /usr/share/tovik/themes/default.")

include(CPack)
