# Where `cmake --install` and the package put the programs, their menu entries and icons.
if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows-install.cmake)
    return()
endif()
include(GNUInstallDirs)

install(TARGETS Postview Client mirtal-sim mkdemodb RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(MIRTAL_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging)
install(FILES ${MIRTAL_PACKAGING_DIR}/mirtal-postview.desktop ${MIRTAL_PACKAGING_DIR}/mirtal-client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon mirtal-postview mirtal-client)
    install(FILES ${MIRTAL_PACKAGING_DIR}/icons/${icon}.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${MIRTAL_PACKAGING_DIR}/icons/${icon}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
endforeach()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../README.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirtal-guardpost)

# Manual pages and the changelog go compressed, as Debian has them; made when configuring, and
# again when one of them changes.
set(_packaged ${CMAKE_BINARY_DIR}/packaged)
file(MAKE_DIRECTORY ${_packaged})
function(mirtal_gzip source target)
    execute_process(COMMAND gzip -9 -n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "gzip ${source}: ${_rc}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
foreach(page Postview Client mirtal-sim mkdemodb)
    mirtal_gzip(${MIRTAL_PACKAGING_DIR}/man/${page}.1 ${_packaged}/${page}.1.gz)
    install(FILES ${_packaged}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The package's changelog must name the version being built.
file(STRINGS ${MIRTAL_PACKAGING_DIR}/debian/changelog _top LIMIT_COUNT 1)
if(NOT _top MATCHES "^mirtal-guardpost \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "packaging/debian/changelog: its first entry is not for version "
                        "${PROJECT_VERSION}: ${_top}")
endif()
mirtal_gzip(${MIRTAL_PACKAGING_DIR}/debian/changelog ${_packaged}/changelog.gz)

# The licence, in the machine-readable form Debian reads (MIT is "Expat" there).
file(READ ${CMAKE_CURRENT_LIST_DIR}/../LICENSE _licence)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" _ "${_licence}")
set(_holders "${CMAKE_MATCH_1}")
string(FIND "${_licence}" "Permission is hereby granted" _start)
string(SUBSTRING "${_licence}" ${_start} -1 _terms)
string(STRIP "${_terms}" _terms)
string(REPLACE "\n\n" "\n.\n" _terms "${_terms}")
string(REPLACE "\n" "\n " _terms "${_terms}")
file(WRITE ${_packaged}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: mirtal-guardpost\n\n"
     "Files: *\nCopyright: ${_holders}\nLicense: Expat\n ${_terms}\n")
install(FILES ${_packaged}/copyright ${_packaged}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/mirtal-guardpost)

include(${MIRTAL_PACKAGING_DIR}/cpack.cmake)
