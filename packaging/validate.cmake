# cmake -DBUILD_DIR=<build folder> -DSCRATCH=<empty folder> -DVERSION=<x.y.z> -P validate.cmake
# Installs the desktop entry, the AppStream metainfo and the icon of a build into a scratch
# prefix and checks them as software centres and menus read them: both validators accept
# them, they name each other, and the icon the entry names is installed. Then installs the
# whole application and checks that it finds its libraries and its spelling dictionaries where
# it is installed.
foreach(var BUILD_DIR SCRATCH VERSION)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "validate.cmake: -D${var}=... is missing")
    endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)

set(id com.orlund.Tessaro)
set(prefix ${SCRATCH}/prefix)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}/packaging --prefix ${prefix}
    OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the packaging files into ${prefix} failed")
endif()

set(desktop ${prefix}/share/applications/${id}.desktop)
set(metainfo ${prefix}/share/metainfo/${id}.metainfo.xml)
foreach(f ${desktop} ${metainfo})
    if(NOT EXISTS ${f})
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()

# Warnings count as failures here: the validator returns 0 on them.
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${desktop}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate rejects ${desktop}:\n${out}")
endif()

# --strict turns warnings into failures; pedantic remarks (such as the upper-case letters of the
# reverse-DNS id, which desktop files have always had) stay remarks.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --strict --explain ${metainfo}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate rejects ${metainfo}:\n${out}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate-tree --no-net --strict --explain ${prefix}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate-tree rejects ${prefix}:\n${out}")
endif()

file(STRINGS ${desktop} icon_line REGEX "^Icon=")
file(STRINGS ${desktop} exec_line REGEX "^Exec=")
string(REGEX REPLACE "^Icon=" "" icon "${icon_line}")
string(REGEX REPLACE "^Exec=([^ ]+).*" "\\1" exec "${exec_line}")
if(NOT EXISTS ${prefix}/share/icons/hicolor/scalable/apps/${icon}.svg)
    message(FATAL_ERROR "the entry's icon '${icon}' is not installed under share/icons/hicolor")
endif()

file(READ ${metainfo} xml)
foreach(expected
        "<launchable type=\"desktop-id\">${id}.desktop</launchable>"
        "<binary>${exec}</binary>"
        "<release version=\"${VERSION}\"")
    string(FIND "${xml}" "${expected}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "${metainfo} lacks ${expected}")
    endif()
endforeach()

# The whole application, as `cmake --install` lays it out: the executable finds its libraries,
# and the inbox library, which it loads only when the first inbox opens, sits beside them.
set(app_prefix ${SCRATCH}/app)
file(REMOVE_RECURSE ${app_prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${app_prefix}
    OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "installing the application into ${app_prefix} failed")
endif()
file(GLOB_RECURSE inbox_library ${app_prefix}/*/libtessaro_inbox.so)
file(GLOB_RECURSE screens_library ${app_prefix}/*/libtessaro_screens.so)
if(NOT inbox_library OR NOT screens_library)
    message(FATAL_ERROR "the application's libraries are not installed under ${app_prefix}")
endif()
get_filename_component(inbox_folder ${inbox_library} DIRECTORY)
get_filename_component(screens_folder ${screens_library} DIRECTORY)
if(NOT inbox_folder STREQUAL screens_folder)
    message(FATAL_ERROR "the inbox library is not installed beside the others: ${inbox_library}")
endif()
foreach(binary ${app_prefix}/bin/${exec} ${inbox_library})
    # Away from the build folder, so that only the installed run path can find the libraries.
    execute_process(COMMAND ldd ${binary} WORKING_DIRECTORY ${SCRATCH}
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0 OR out MATCHES "not found" OR out MATCHES "${BUILD_DIR}/lib/")
        message(FATAL_ERROR "the installed ${binary} does not find its libraries:\n${out}")
    endif()
endforeach()

# The web engine finds the spelling dictionaries beside the executable (a link into share/tessaro).
foreach(language vi_VN en_US)
    set(dictionary ${app_prefix}/bin/qtwebengine_dictionaries/${language}.bdic)
    if(NOT EXISTS ${dictionary})
        message(FATAL_ERROR "the spelling dictionary ${language} is not installed beside the executable: ${dictionary}")
    endif()
endforeach()

message(STATUS "packaging files of ${id} ${VERSION} are valid")
