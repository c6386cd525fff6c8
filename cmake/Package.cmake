# `make package`: a Debian package of the installed files, built by CPack. The
# dependencies come from dpkg-shlibdeps (the Debian 12 libraries the programs link);
# the binaries are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME convowick)
set(CPACK_PACKAGE_VENDOR "Convowick developers")
set(CPACK_PACKAGE_CONTACT "Convowick developers <convowick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "operator console for live web-site support")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://convowick.example.org/")
# CPack indents the lines and turns an empty line into the paragraph mark.
set(CPACK_PACKAGE_DESCRIPTION
  "Convowick is a desktop console for one operator of the Guestlens live-support
service. It polls the service for the web site's live visitor sessions, shows
them as a tree, alerts the operator to new visitors, pages, chat requests and
chat lines with popups, sounds and a notification-area icon, lets the operator
push pages, invite visitors and chat with them, and keeps a local history
(SQLite), statistics and settings.

The package also holds guestlens-sim, a stand-in server with simulated
visitors, which the demo (convowick --demo) runs the console against.")
include(CPack)
