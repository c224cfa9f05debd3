# Installation in the GNU layout, and the Debian package CPack builds from it:
#
#   cmake --install build --prefix /tmp/x         a tree that runs from there
#   cmake --build build --target package          kxhiddfu_<version>_<arch>.deb in build/
#
# Included after every target is defined, so that a program added later (kxdfu) and its manual
# page join the installation and the package as soon as they exist.
include(GNUInstallDirs)

# Two packages: kxhiddfu (both programs, the device rules and the desktop files) and
# kxhiddfu-sim (kxdfu-sim with the test bed's fstat shim). The simulator pulls in umockdev, a
# library that intercepts /dev and /sys in the processes it is preloaded into: a machine that
# flashes real devices should not need it. Everything not marked otherwise is kxhiddfu's.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME kxhiddfu)

set(KX_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the device rules are installed, relative to the installation prefix")

# Installed directories are 0755 whatever the umask of the person building.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(KX_DIST_SOURCE ${PROJECT_SOURCE_DIR}/dist)
set(KX_DIST_BINARY ${PROJECT_BINARY_DIR}/dist)
set(KX_APP_ID example.kxdevices.kxhiddfu)
file(MAKE_DIRECTORY ${KX_DIST_BINARY})

find_program(KX_GZIP gzip REQUIRED)
set(KX_DIST_OUTPUTS "")

# kx_gzip(<source> <output>): compresses at build time without name or time stamp, so that the
# same source always gives the same bytes (Debian wants manual pages and changelogs that way).
function(kx_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND sh -c "\"$0\" -9nc \"$1\" > \"$2\"" ${KX_GZIP} ${source} ${output}
        DEPENDS ${source}
        COMMENT "Compressing ${output}"
        VERBATIM)
    set(KX_DIST_OUTPUTS ${KX_DIST_OUTPUTS} ${output} PARENT_SCOPE)
endfunction()

# The manual page source <name>.1: in dist/man/, or in the folder of the program it describes.
function(kx_find_man_page name result)
    file(GLOB found CONFIGURE_DEPENDS
        ${KX_DIST_SOURCE}/man/${name}.1
        ${PROJECT_SOURCE_DIR}/*/${name}.1
        ${PROJECT_SOURCE_DIR}/*/*/${name}.1)
    list(FILTER found EXCLUDE REGEX "^${PROJECT_BINARY_DIR}/")
    set(first "")
    if(found)
        list(GET found 0 first)
    endif()
    set(${result} ${first} PARENT_SCOPE)
endfunction()

# kx_program_targets(<result> <directory>): every executable target defined in <directory> and
# below it whose file name is one of the programs we ship, as "<target>=<program>" pairs.
set(KX_SHIPPED_PROGRAMS kxhiddfu kxdfu)
function(kx_program_targets result directory)
    set(found "")
    get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        get_target_property(output ${target} OUTPUT_NAME)
        if(NOT output)
            set(output ${target})
        endif()
        if(type STREQUAL "EXECUTABLE" AND output IN_LIST KX_SHIPPED_PROGRAMS)
            list(APPEND found "${target}=${output}")
        endif()
    endforeach()
    get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
    foreach(subdirectory IN LISTS subdirectories)
        kx_program_targets(below ${subdirectory})
        list(APPEND found ${below})
    endforeach()
    set(${result} ${found} PARENT_SCOPE)
endfunction()

# Programs, each with its manual page once its source exists. The packaging test reads which
# programs and manual pages are shipped.
kx_program_targets(KX_PROGRAM_TARGETS ${PROJECT_SOURCE_DIR})
set(KX_PROGRAMS "")
set(KX_MAN_PAGES "")
set(KX_METAINFO_MORE_BINARIES "")
foreach(pair IN LISTS KX_PROGRAM_TARGETS)
    string(REPLACE "=" ";" pair ${pair})
    list(GET pair 0 target)
    list(GET pair 1 program)
    list(APPEND KX_PROGRAMS ${program})
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(NOT program STREQUAL "kxhiddfu")
        string(APPEND KX_METAINFO_MORE_BINARIES "    <binary>${program}</binary>\n")
    endif()
    kx_find_man_page(${program} page)
    if(page)
        kx_gzip(${page} ${KX_DIST_BINARY}/${program}.1.gz)
        install(FILES ${KX_DIST_BINARY}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
        list(APPEND KX_MAN_PAGES ${program})
    else()
        message(WARNING "No manual page ${program}.1 in dist/man/ or the program's folder")
    endif()
endforeach()
list(JOIN KX_PROGRAMS " " programs)
file(WRITE ${KX_DIST_BINARY}/programs.txt "${programs}\n")
list(JOIN KX_MAN_PAGES " " pages)
file(WRITE ${KX_DIST_BINARY}/manpages.txt "${pages}\n")

# Device rules.
install(FILES ${PROJECT_SOURCE_DIR}/unix/60-kxhiddfu.rules DESTINATION ${KX_UDEV_RULES_DIR})

# Desktop entry, AppStream metadata and the firmware package file type.
configure_file(${KX_DIST_SOURCE}/kxhiddfu.metainfo.xml.in ${KX_DIST_BINARY}/${KX_APP_ID}.metainfo.xml @ONLY)
install(FILES ${KX_DIST_SOURCE}/kxhiddfu.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${KX_DIST_BINARY}/${KX_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${KX_DIST_SOURCE}/kxhiddfu-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
    RENAME kxhiddfu.xml)

# Icons: the SVG source as the scalable icon, and PNGs rendered from it at build time.
set(KX_ICON_SVG ${PROJECT_SOURCE_DIR}/images/kxhiddfu.svg)
set(KX_ICON_THEME ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${KX_ICON_SVG} DESTINATION ${KX_ICON_THEME}/scalable/apps)
foreach(size 48 64 128 256)
    set(png ${KX_DIST_BINARY}/icons/${size}/kxhiddfu.png)
    add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${KX_DIST_BINARY}/icons/${size}
        COMMAND svg2ico ${KX_ICON_SVG} ${png} ${size}
        DEPENDS svg2ico ${KX_ICON_SVG}
        COMMENT "Icon ${size}x${size} from kxhiddfu.svg"
        VERBATIM)
    list(APPEND KX_DIST_OUTPUTS ${png})
    install(FILES ${png} DESTINATION ${KX_ICON_THEME}/${size}x${size}/apps)
endforeach()

# Documentation: README, changelog and copyright.
kx_gzip(${KX_DIST_SOURCE}/changelog ${KX_DIST_BINARY}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${KX_DIST_BINARY}/changelog.gz ${KX_DIST_SOURCE}/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The simulator's package: the program, the fstat shim its USB mode preloads into the command
# it runs (found relative to the program, see testbed/), its manual page and its own copyright
# and changelog (Debian wants them in every package).
if(TARGET kxdfu-sim)
    install(TARGETS kxdfu-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
    install(TARGETS kxtestbed_fstat LIBRARY DESTINATION ${KX_TESTBED_FSTAT_SHIM_DIR} COMPONENT sim)
    kx_find_man_page(kxdfu-sim page)
    kx_gzip(${page} ${KX_DIST_BINARY}/kxdfu-sim.1.gz)
    install(FILES ${KX_DIST_BINARY}/kxdfu-sim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sim)
    install(FILES ${KX_DIST_BINARY}/changelog.gz ${KX_DIST_SOURCE}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kxhiddfu-sim COMPONENT sim)
    # For the packaging test: where the shim lands below the prefix.
    file(WRITE ${KX_DIST_BINARY}/simshim.txt "${KX_TESTBED_FSTAT_SHIM_DIR}/libkxtestbed_fstat.so\n")
endif()

add_custom_target(kxdist ALL DEPENDS ${KX_DIST_OUTPUTS})

# The Debian package. Its version has no Debian revision: the package is made here, by the
# program's makers, so its changelog is the program's own.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxhiddfu)
set(CPACK_PACKAGE_VENDOR "KX Devices")
set(CPACK_PACKAGE_CONTACT "KX Devices <support@kxdevices.example>")
# Each package's description starts with its own summary line; CPack would put one summary
# line (CPACK_PACKAGE_DESCRIPTION_SUMMARY) in front of both, so that stays at its default.
set(KX_PACKAGE_SUMMARY "firmware updater for devices with the KX DFU bootloader")
set(CPACK_PACKAGE_DESCRIPTION
    "KXHidDFU finds a device running the KX DFU bootloader over USB HID
(with the fast bulk interface when the device has one) or on an RS485
serial bus, checks a firmware package against the board, writes it with
a progress bar and a log, and sends service commands. It also runs
unattended from the command line with exit statuses for scripts.

The user at the local seat gets access to the devices; other users need
to be in the plugdev group, and in the dialout group for serial adapters.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://support.kxdevices.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL kxhiddfu)
set(CPACK_DEBIAN_KXHIDDFU_PACKAGE_NAME kxhiddfu)
set(CPACK_DEBIAN_KXHIDDFU_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_KXHIDDFU_DESCRIPTION "${KX_PACKAGE_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_KXHIDDFU_PACKAGE_CONTROL_EXTRA ${KX_DIST_SOURCE}/postinst ${KX_DIST_SOURCE}/postrm)
if(TARGET kxdfu-sim)
    list(APPEND CPACK_COMPONENTS_ALL sim)
    set(CPACK_DEBIAN_SIM_PACKAGE_NAME kxhiddfu-sim)
    set(CPACK_DEBIAN_SIM_FILE_NAME DEB-DEFAULT)
    # The preload library lives in umockdev, not in the libumockdev0 the linker finds.
    set(CPACK_DEBIAN_SIM_PACKAGE_DEPENDS "kxhiddfu (= ${PROJECT_VERSION}), umockdev")
    set(CPACK_DEBIAN_SIM_DESCRIPTION "simulated KX DFU bootloaders for trying kxhiddfu without hardware
kxdfu-sim runs the strict simulated bootloader that kxhiddfu and kxdfu
are tested against: on an RS485 bus made of a pseudo-terminal, or as
USB bootloaders emulated at the kernel interface (through umockdev)
around a command. It prints a summary per device with the image's
SHA-256 and can write the images and a protocol trace.")
endif()
include(CPack)
