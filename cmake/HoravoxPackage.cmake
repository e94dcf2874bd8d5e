# The Debian package: `cpack -G DEB` in the build folder writes
# horavox_<version>_<arch>.deb. The libraries come from dpkg-shlibdeps; the
# rest is what the program loads at run time without linking it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME horavox)
set(CPACK_PACKAGE_VENDOR "Horavox")
set(CPACK_PACKAGE_CONTACT "Horavox developers <horavox@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "talking desktop clock with an animated character")
# The summary above is the first line; these lines follow it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Horavox shows the time in a small window; an animated character stands
beside it and says the time aloud on a schedule or when asked, with a
word balloon and synthesized speech. An alarm, quiet hours, say what I
type and a show of four characters come with it.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://horavox.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# espeak-ng and its voices (opened when there is something to say, so
# dpkg-shlibdeps does not see it), the recogniser for voice commands (opened
# when voice input is turned on) and its model, the
# stand-in for Arial, and DejaVu for the rest: with Liberation alone, fontconfig answers
# the balloon's and the dialogs' sans-serif requests with Liberation Mono.
# (Qt's xcb and SVG plugins come with libqt6gui6 and libqt6svg6.)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libespeak-ng1, espeak-ng-data, libpocketsphinx3, pocketsphinx-en-us, fonts-liberation, fonts-dejavu-core")
# The manual and web links open through xdg-open; speech plays through the
# desktop's sound server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
# Only the program: the test and tool executables have no install rules.
include(CPack)
