# Install rules and the Debian package: both programs, their manual pages (made from their own
# --help text, so the two never disagree), the desktop entry, icons, AppStream metainfo and the
# udev rule that gives the user at the seat the device without root.

include(GNUInstallDirs)

set(NEVRIX_APP_ID org.nevrix.Nevrix)
set(NEVRIX_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

install(TARGETS nevrix nevrix-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${NEVRIX_PACKAGING}/${NEVRIX_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${NEVRIX_PACKAGING}/${NEVRIX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
    install(FILES ${NEVRIX_PACKAGING}/icons/nevrix-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME nevrix.png)
endforeach()
install(FILES ${NEVRIX_PACKAGING}/icons/nevrix.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The system's rules folder, not /etc/udev/rules.d, which belongs to the administrator.
install(FILES ${NEVRIX_PACKAGING}/60-nevrix.rules DESTINATION lib/udev/rules.d)

# The pages run the programs; sanitizer and fuzzing builds are never packaged and leave them out.
find_program(NEVRIX_HELP2MAN help2man)
if(NEVRIX_SANITIZE OR NEVRIX_BUILD_FUZZ)
    set(NEVRIX_HELP2MAN OFF)
elseif(NOT NEVRIX_HELP2MAN)
    message(STATUS "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
endif()
if(NEVRIX_HELP2MAN)
    set(pages)
    foreach(program nevrix nevrix-cli)
        if(program STREQUAL "nevrix")
            set(summary "tune a car-audio DSP amplifier live over USB")
        else()
            set(summary "the command-line companion of nevrix: devices, profiles, scenes, firmware")
        endif()
        set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
        add_custom_command(
            OUTPUT ${page}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${NEVRIX_HELP2MAN} --no-info --no-discard-stderr --section=1
                    --version-string=${PROJECT_VERSION} --name=${summary}
                    --output=${page} $<TARGET_FILE:${program}>
            COMMAND gzip -9 -n -f ${page}
            DEPENDS ${program}
            COMMENT "Manual page of ${program} from its --help"
            VERBATIM)
        list(APPEND pages ${page}.gz)
    endforeach()
    add_custom_target(nevrix_man ALL DEPENDS ${pages})
    install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nevrix)
set(CPACK_PACKAGE_VENDOR "Nevrix")
set(CPACK_PACKAGE_CONTACT "Nevrix developers <developers@nevrix.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tune a car-audio DSP amplifier live over USB")
set(CPACK_PACKAGE_DESCRIPTION
    "Volumes, mutes, delays, a 31-band EQ and crossovers per output, routing and mixing of the inputs, speaker roles and bridging, stored scenes, profile files, firmware update and automatic calibration, with a built-in virtual amplifier.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The dependencies are those of the libraries the programs actually link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${NEVRIX_PACKAGING}/debian/postinst ${NEVRIX_PACKAGING}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
