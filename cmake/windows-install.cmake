# The Windows installation: the programs in one folder (C:\MIRTAL by default, where the
# installation keeps bd\ and FOTO\ too) with the Qt libraries, plugins and compiler run-time
# they load, Qt's Russian texts, and the NSIS installer with its Start-menu entries.
# The two programs are windows, not console programs: no console window opens beside them.
set_target_properties(Postview Client PROPERTIES WIN32_EXECUTABLE ON)

# Each program carries its icon, which Explorer, the Start menu, the uninstall entry and (by
# this resource name) Qt's windows show: made from the menu entries' PNG when configuring.
enable_language(RC)
find_program(MIRTAL_CONVERT NAMES convert REQUIRED) # ImageMagick
set(_icons ${CMAKE_BINARY_DIR}/icons)
file(MAKE_DIRECTORY ${_icons})
foreach(_program Postview Client)
    string(TOLOWER ${_program} _lower)
    set(_png ${CMAKE_CURRENT_LIST_DIR}/../packaging/icons/mirtal-${_lower}.png)
    execute_process(COMMAND ${MIRTAL_CONVERT} ${_png} -background none
                            ( -clone 0 -resize 32x32 ) ( -clone 0 -resize 16x16 )
                            ${_icons}/${_lower}.ico RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
        message(FATAL_ERROR "convert ${_png}: ${_rc}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_png})
    file(WRITE ${_icons}/${_lower}.rc "IDI_ICON1 ICON \"${_icons}/${_lower}.ico\"\n")
    target_sources(${_program} PRIVATE ${_icons}/${_lower}.rc)
endforeach()
install(TARGETS Postview Client mirtal-sim mkdemodb RUNTIME DESTINATION .)

set(_qt ${QT6_INSTALL_PREFIX})
foreach(plugin platforms/qwindows styles/qwindowsvistastyle imageformats/qjpeg
        sqldrivers/qsqlite sqldrivers/qsqlodbc)
    get_filename_component(_dir ${plugin} DIRECTORY)
    install(FILES ${_qt}/${QT6_INSTALL_PLUGINS}/${plugin}.dll DESTINATION ${_dir})
endforeach()
install(FILES ${_qt}/translations/qtbase_ru.qm DESTINATION translations)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qt.conf DESTINATION .)

# The DLLs the programs and plugins import, as windeployqt finds them: Qt's, libjpeg's and the
# compiler's run-time; Windows' own are left to Windows.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE _pthread OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_gccdir ${_libstdcxx} DIRECTORY)
get_filename_component(_pthreaddir ${_pthread} DIRECTORY)
find_program(MIRTAL_OBJDUMP NAMES x86_64-w64-mingw32-objdump REQUIRED)
install(CODE "
set(_objdump \"${MIRTAL_OBJDUMP}\")
set(_dirs \"${_qt}/bin\" \"${_gccdir}\" \"${_pthreaddir}\")")
# CMake's own dependency search compares the lower-cased names Windows reports with the file
# names of this case-sensitive file system, so the imports are followed here.
install(CODE [[
set(_to "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_known)
foreach(_dir IN LISTS _dirs)
    file(GLOB _files "${_dir}/*.dll")
    foreach(_file IN LISTS _files)
        get_filename_component(_name "${_file}" NAME)
        string(TOLOWER "${_name}" _lower)
        if(NOT DEFINED _dll_${_lower})
            set(_dll_${_lower} "${_file}")
        endif()
    endforeach()
endforeach()
file(GLOB _queue "${_to}/*.exe" "${_to}/*/*.dll")
set(_copied)
while(_queue)
    list(POP_FRONT _queue _file)
    execute_process(COMMAND "${_objdump}" -p "${_file}" OUTPUT_VARIABLE _dump)
    string(REGEX MATCHALL "DLL Name: [A-Za-z0-9_.+-]+" _imports "${_dump}")
    foreach(_import IN LISTS _imports)
        string(REPLACE "DLL Name: " "" _import "${_import}")
        string(TOLOWER "${_import}" _lower)
        # Only Qt's, libjpeg's and the compiler's; Windows' own are not in these folders.
        list(FIND _copied "${_lower}" _seen)
        if(DEFINED _dll_${_lower} AND _seen EQUAL -1)
            list(APPEND _copied "${_lower}")
            file(INSTALL "${_dll_${_lower}}" DESTINATION "${_to}")
            list(APPEND _queue "${_dll_${_lower}}")
        endif()
    endforeach()
endwhile()
]])

set(CPACK_PACKAGE_NAME Mirtal)
set(CPACK_PACKAGE_VENDOR MIRTAL)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Mirtal guard-post display and time clock")
# The values below reach the installer's script as they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_NSIS_INSTALL_ROOT "C:")
set(CPACK_PACKAGE_INSTALL_DIRECTORY MIRTAL)
# Names the uninstall entry's key (...\CurrentVersion\Uninstall\MIRTAL) and the installer's own
# one (HKLM\Software\MIRTAL\MIRTAL, the folder installed to).
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY MIRTAL)
set(CPACK_NSIS_PACKAGE_NAME "MIRTAL")
set(CPACK_NSIS_DISPLAY_NAME "MIRTAL: пост охраны, учет рабочего времени")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_NSIS_MUI_ICON ${_icons}/postview.ico)
set(CPACK_NSIS_MUI_UNIICON ${_icons}/postview.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME Postview.exe)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_PACKAGE_EXECUTABLES "Postview;Пост охраны;Client;Учет рабочего времени")
set(CPACK_NSIS_UNINSTALL_NAME Uninstall)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_STRIP_FILES ON)
# Where it went and how much it takes, for the list of installed programs.
set(CPACK_NSIS_DEFINES [[!include "FileFunc.nsh"]])
set(_uninstall_key [[Software\Microsoft\Windows\CurrentVersion\Uninstall\MIRTAL]])
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "
  WriteRegStr SHCTX \"${_uninstall_key}\" \"InstallLocation\" \"$INSTDIR\"
  \${GetSize} \"$INSTDIR\" \"/S=0K\" $0 $1 $2
  WriteRegDWORD SHCTX \"${_uninstall_key}\" \"EstimatedSize\" $0")

# CMake's own NSIS script, with what this installer needs said in it: 64-bit for 64-bit programs,
# Unicode for the Russian names, Russian pages only, "Удалить" beside the programs' entries, its
# own two questions in Russian, and no empty HKLM\Software\MIRTAL left behind (HKCU's, the
# guard's settings, stays). A text not found means CMake's script changed: configuring stops.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in _template)
string(SUBSTRING "${_template}" 0 3 _head)
string(HEX "${_head}" _head)
if(_head STREQUAL "efbbbf") # a UTF-8 byte order mark stays first
    string(SUBSTRING "${_template}" 0 3 _bom)
    string(SUBSTRING "${_template}" 3 -1 _template)
endif()
function(mirtal_nsis_replace from to)
    string(FIND "${_template}" "${from}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "Not in CMake's NSIS script: ${from}")
    endif()
    string(REPLACE "${from}" "${to}" _template "${_template}")
    set(_template "${_template}" PARENT_SCOPE)
endfunction()
string(REGEX REPLACE "\n *!insertmacro MUI_LANGUAGE \"[A-Za-z]+\"[^\n]*" "" _template "${_template}")
mirtal_nsis_replace(";Languages\n" ";Languages\n\n  !insertmacro MUI_LANGUAGE \"Russian\"\n")
mirtal_nsis_replace("\\Uninstall.lnk" "\\Удалить.lnk")
mirtal_nsis_replace(
    [["@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\n$\nDo you want to uninstall the old version before installing the new one?"]]
    [["@CPACK_NSIS_PACKAGE_NAME@ уже установлен.$\n$\nУдалить прежнюю версию перед установкой новой?"]])
mirtal_nsis_replace([["Uninstall failed."]] [["Прежнюю версию удалить не удалось."]])
mirtal_nsis_replace(
    [[  DeleteRegKey /ifempty SHCTX "Software\@CPACK_PACKAGE_VENDOR@\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@"]]
    [[  DeleteRegKey /ifempty SHCTX "Software\@CPACK_PACKAGE_VENDOR@\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@"
  DeleteRegKey /ifempty SHCTX "Software\@CPACK_PACKAGE_VENDOR@"]])
file(WRITE ${CMAKE_BINARY_DIR}/nsis/NSIS.template.in "${_bom}Target amd64-unicode\n${_template}")
set(CPACK_MODULE_PATH ${CMAKE_BINARY_DIR}/nsis ${CMAKE_MODULE_PATH})

include(CPack)
