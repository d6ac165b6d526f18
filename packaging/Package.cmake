# Install rules and the Debian package of the service tools (scripts/package.sh runs cpack).
# The four programs go to bin, the password table's set-up tool to sbin; with
# KESTRUNE_PACKAGE=ON the build also makes the manual pages (from the programs' --help, by
# help2man) and the icon (from resources/icons/kestrune.xpm, by netpbm).
option(KESTRUNE_PACKAGE "Make the manual pages and the icon of the Debian package" OFF)

set(KESTRUNE_DOC_DIR share/doc/kestrune)
set(kestrune_packaging ${PROJECT_SOURCE_DIR}/packaging)

foreach(program kestrune kestrune-devsim VARNEX KestruneIoCal)
    if(TARGET ${program})
        install(TARGETS ${program} RUNTIME DESTINATION bin)
    endif()
endforeach()
if(TARGET kestrune-passwd)
    install(TARGETS kestrune-passwd RUNTIME DESTINATION sbin)
endif()

install(FILES ${kestrune_packaging}/kestrune-varnex.desktop
    ${kestrune_packaging}/kestrune-iocal.desktop DESTINATION share/applications)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/help/ DESTINATION ${KESTRUNE_DOC_DIR}/help/VARNEX)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/iocal/help/
    DESTINATION ${KESTRUNE_DOC_DIR}/help/KestruneIoCal)
install(FILES ${kestrune_packaging}/README.Debian ${kestrune_packaging}/copyright
    ${PROJECT_SOURCE_DIR}/cli/kestrune-json.schema.json DESTINATION ${KESTRUNE_DOC_DIR})

if(KESTRUNE_PACKAGE)
    find_program(KESTRUNE_HELP2MAN help2man REQUIRED)
    find_program(KESTRUNE_XPMTOPPM xpmtoppm REQUIRED)  # netpbm, for xpm-to-png.sh
    find_program(KESTRUNE_GZIP gzip REQUIRED)
    set(generated ${PROJECT_BINARY_DIR}/packaging)

    # Manual pages from --help and --version; the .h2m files add what --help does not say: the
    # serial ports, and each program's own (its profile values, the JSON output).
    set(man_pages)
    foreach(entry "kestrune|service work on Kestrune wireless devices from the command line"
                  "kestrune-devsim|simulated Kestrune wireless devices on network serial ports"
                  "VARNEX|the Kestrune wireless devices' configuration utility"
                  "KestruneIoCal|the Kestrune wireless I/O client's calibration program")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 program)
        list(GET entry 1 summary)
        if(NOT TARGET ${program})
            continue()
        endif()
        add_custom_command(OUTPUT ${generated}/${program}.1.gz
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${KESTRUNE_HELP2MAN} --no-info --section=1 "--name=${summary}"
                    --include=${kestrune_packaging}/serial-ports.h2m
                    --include=${kestrune_packaging}/${program}.h2m
                    --output=${generated}/${program}.1 $<TARGET_FILE:${program}>
            COMMAND ${KESTRUNE_GZIP} -9nf ${generated}/${program}.1
            DEPENDS ${program} ${kestrune_packaging}/serial-ports.h2m
                    ${kestrune_packaging}/${program}.h2m
            COMMENT "Manual page of ${program}")
        list(APPEND man_pages ${generated}/${program}.1.gz)
    endforeach()

    # The programs' icon, with its transparent border.
    add_custom_command(OUTPUT ${generated}/kestrune.png
        COMMAND ${kestrune_packaging}/xpm-to-png.sh
                ${PROJECT_SOURCE_DIR}/resources/icons/kestrune.xpm ${generated}/kestrune.png
        DEPENDS ${PROJECT_SOURCE_DIR}/resources/icons/kestrune.xpm
                ${kestrune_packaging}/xpm-to-png.sh
        COMMENT "Icon kestrune.png"
        VERBATIM)

    add_custom_target(kestrune_package_files ALL DEPENDS ${man_pages} ${generated}/kestrune.png)
    install(FILES ${man_pages} DESTINATION share/man/man1)
    install(FILES ${generated}/kestrune.png DESTINATION share/icons/hicolor/32x32/apps)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Fernshade")
set(CPACK_PACKAGE_CONTACT "Kestrune service tools maintainers <kestrune@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "service tools for Kestrune industrial wireless devices")
set(CPACK_PACKAGE_DESCRIPTION
    "Desktop tools with which field technicians set up and service Kestrune industrial wireless
devices over a serial maintenance cable: the configuration utility VARNEX, the I/O calibration
program KestruneIoCal, the command-line tool kestrune and the device simulator kestrune-devsim.
A user must be in the group dialout to open a serial port.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link (dpkg-shlibdeps): Debian's own packages only.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${kestrune_packaging}/postinst ${kestrune_packaging}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
