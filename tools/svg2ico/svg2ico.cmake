# kx_svg_icons(<qrc-out> <svg> <resource-path> [<svg> <resource-path> ...])
# Turns each SVG source into a multi-size .ico in the current build directory at build time and
# writes a resource file <qrc-out> that lists each result at ":/<resource-path>".
# <qrc-out>'s OBJECT_DEPENDS make the resource compiler wait for the icons.
if(NOT TARGET svg2ico)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR} ${CMAKE_BINARY_DIR}/tools/svg2ico)
endif()

function(kx_svg_icons qrc)
    set(entries "")
    set(icons "")
    set(args ${ARGN})
    while(args)
        list(POP_FRONT args svg alias)
        get_filename_component(name ${svg} NAME_WE)
        set(ico ${CMAKE_CURRENT_BINARY_DIR}/icons/${name}.ico)
        add_custom_command(OUTPUT ${ico}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/icons
            COMMAND svg2ico ${svg} ${ico}
            DEPENDS svg2ico ${svg}
            COMMENT "Icon ${alias} from ${name}.svg")
        string(APPEND entries "        <file alias=\"${alias}\">${ico}</file>\n")
        list(APPEND icons ${ico})
    endwhile()
    file(WRITE ${qrc}.in "<RCC>\n    <qresource prefix=\"/\">\n${entries}    </qresource>\n</RCC>\n")
    configure_file(${qrc}.in ${qrc} COPYONLY)
    set_source_files_properties(${qrc} PROPERTIES OBJECT_DEPENDS "${icons}")
    get_filename_component(qrc_name ${qrc} NAME_WE)
    add_custom_target(${qrc_name}_icons DEPENDS ${icons})
    set(KX_ICON_TARGET ${qrc_name}_icons PARENT_SCOPE)
endfunction()
