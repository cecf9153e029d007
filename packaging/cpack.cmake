# The Debian package: `cpack -G DEB` in a configured build folder (scripts/package.sh does it).
set(MIRTAL_PACKAGE_MAINTAINER "Mirtal guard post developers <developers@mirtal.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirtal-guardpost)
set(CPACK_PACKAGE_VENDOR MIRTAL)
set(CPACK_PACKAGE_CONTACT ${MIRTAL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirtal guard-post display and time clock")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${MIRTAL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary is the first line of the package's description, this the rest.
set(CPACK_PACKAGE_DESCRIPTION
    "Postview shows a guard, live, who has just presented a card at one of the
post's checkpoints: photo, name, department, document, vehicle and notes,
with a button to let a refused card through. Client registers an employee's
arrival or departure with a personal password. Both talk to the
installation's access-control server over TCP.

The guard post reads the installation's shared database: the server's
Microsoft Access file (bd\\mirtal.mdb, on a mounted share) directly, with no
Access driver, read-only and without locking it; or an SQLite, PostgreSQL
or ODBC database.

Also included: mirtal-sim, a stand-in access-control server for trying the
programs out, and mkdemodb, which writes a demo database with photos.")
# Libraries are found by dpkg-shlibdeps; what the programs load at run time is listed here:
# the SQL drivers, Qt's Russian texts and a font with Cyrillic.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, qt6-translations-l10n, fonts-dejavu-core | fonts-freefont-ttf")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-odbc")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
