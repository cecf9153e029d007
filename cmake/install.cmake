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

include(${MIRTAL_PACKAGING_DIR}/cpack.cmake)
