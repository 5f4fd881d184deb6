# The spell checker's dictionaries: Debian's Hunspell dictionaries (hunspell-vi, hunspell-en-us),
# converted at build time into the web engine's .bdic format.
#
# Qt WebEngine 6.4 looks for a folder named qtwebengine_dictionaries, once, when its first
# profile is made: where QTWEBENGINE_DICTIONARIES_PATH says, else beside the executable
# (QCoreApplication::applicationDirPath()), else in Qt's data folder. The application uses the
# folder beside the executable: build/src in the build tree; once installed, bin holds a link to
# the files in share/tessaro. Test programs live elsewhere and get a copy of their own
# (tessaro_dictionaries_beside).
#
# The languages are those InboxProfile gives every profile; a language's name is its file's.
set(TESSARO_SPELLCHECK_LANGUAGES vi_VN en_US)
set(TESSARO_HUNSPELL_DIR /usr/share/hunspell CACHE PATH "Folder of the Hunspell dictionaries (.dic and .aff)")
set(TESSARO_DICTIONARIES_FOLDER qtwebengine_dictionaries)

if(TARGET Qt6::qwebengine_convert_dict)
    set(TESSARO_CONVERT_DICT $<TARGET_FILE:Qt6::qwebengine_convert_dict>)
else()
    find_program(TESSARO_CONVERT_DICT qwebengine_convert_dict
        HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_LIBEXECS} /usr/lib/qt6/libexec)
endif()

# Converted beside the application; an inbox without a dictionary still works, so a missing one
# is a warning here and a log line at run time.
set(TESSARO_DICTIONARIES_DIR ${CMAKE_BINARY_DIR}/src/${TESSARO_DICTIONARIES_FOLDER})
set(TESSARO_DICTIONARY_FILES "")
if(NOT TESSARO_CONVERT_DICT)
    message(WARNING "qwebengine_convert_dict not found (package qt6-webengine-dev-tools): the inbox "
        "has no spell checking")
else()
    foreach(language ${TESSARO_SPELLCHECK_LANGUAGES})
        set(dic ${TESSARO_HUNSPELL_DIR}/${language}.dic)
        set(aff ${TESSARO_HUNSPELL_DIR}/${language}.aff)
        if(NOT EXISTS ${dic} OR NOT EXISTS ${aff})
            message(WARNING "${language}.dic or ${language}.aff not found in ${TESSARO_HUNSPELL_DIR} "
                "(scripts/install-deps installs them): the inbox does not check ${language}")
            continue()
        endif()
        set(bdic ${TESSARO_DICTIONARIES_DIR}/${language}.bdic)
        # The tool reads the .aff beside the .dic.
        add_custom_command(OUTPUT ${bdic}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARO_DICTIONARIES_DIR}
            COMMAND ${TESSARO_CONVERT_DICT} ${dic} ${bdic} > /dev/null
            DEPENDS ${dic} ${aff} ${TESSARO_CONVERT_DICT}
            COMMENT "Converting the ${language} spelling dictionary"
            VERBATIM)
        list(APPEND TESSARO_DICTIONARY_FILES ${bdic})
    endforeach()
endif()
add_custom_target(tessaro_dictionaries DEPENDS ${TESSARO_DICTIONARY_FILES})
set_property(GLOBAL PROPERTY TESSARO_DICTIONARY_FILES ${TESSARO_DICTIONARY_FILES})

if(TESSARO_DICTIONARY_FILES)
    set(installed ${CMAKE_INSTALL_DATADIR}/tessaro/${TESSARO_DICTIONARIES_FOLDER})
    install(FILES ${TESSARO_DICTIONARY_FILES} DESTINATION ${installed})
    file(RELATIVE_PATH linkTarget /${CMAKE_INSTALL_BINDIR} /${installed})
    set(link ${CMAKE_INSTALL_BINDIR}/${TESSARO_DICTIONARIES_FOLDER})
    install(CODE "
        set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${link}\")
        message(STATUS \"Installing: \${link} -> ${linkTarget}\")
        file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(CREATE_LINK \"${linkTarget}\" \"\${link}\" SYMBOLIC)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")")
endif()

# tessaro_dictionaries_beside(<folder> <target>...): a copy of the dictionaries in <folder>, where
# the targets' programs run, made before the targets are built.
function(tessaro_dictionaries_beside folder)
    get_property(dictionaries GLOBAL PROPERTY TESSARO_DICTIONARY_FILES)
    set(copies "")
    foreach(bdic ${dictionaries})
        get_filename_component(name ${bdic} NAME)
        set(copy ${folder}/qtwebengine_dictionaries/${name})
        add_custom_command(OUTPUT ${copy}
            COMMAND ${CMAKE_COMMAND} -E copy ${bdic} ${copy}
            DEPENDS ${bdic}
            COMMENT "Copying the ${name} spelling dictionary to ${folder}"
            VERBATIM)
        list(APPEND copies ${copy})
    endforeach()
    file(RELATIVE_PATH id ${CMAKE_BINARY_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "tessaro_dictionaries_${id}" copyTarget)
    add_custom_target(${copyTarget} DEPENDS ${copies})
    add_dependencies(${copyTarget} tessaro_dictionaries)
    foreach(dependent ${ARGN})
        add_dependencies(${dependent} ${copyTarget})
    endforeach()
endfunction()
