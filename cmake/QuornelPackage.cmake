# CPack: `cpack -G DEB` in a release build makes quornel_<version>_<arch>.deb of what `cmake --install`
# installs (scripts/package does both). Its Depends come from the programs' own libraries (dpkg-shlibdeps).
set(CPACK_PACKAGE_NAME quornel)
set(CPACK_PACKAGE_VENDOR "Quornel")
set(CPACK_PACKAGE_CONTACT "Quornel developers <quornel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "texture tool for the resource archives of game modders")
set(CPACK_PACKAGE_DESCRIPTION "Quornel opens a game's resource archive (.zip), extracts the texture\n\
container (.tex) it holds, lists its textures, exports them to Targa and DDS\n\
files, imports edited images back in place (with Lanczos mipmaps and an Xbox\n\
swizzle option) and writes the container back into the archive. The package\n\
holds the Qt window quornel and the command-line tool quornel-cli.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
