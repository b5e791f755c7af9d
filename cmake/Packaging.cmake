# The Debian package, korrin-varnel_<version>_amd64.deb: `cpack -G DEB` in the build folder.
# The plug-in's bundles go where every Linux host looks for them, the renderer to /usr/bin.
# Only what the package holds has install rules: the fixtures, tests and benchmarks none.

include (GNUInstallDirs)

set (VARNEL_PACKAGE_NAME korrin-varnel)

# The bundles are folders built by the framework, not targets: installed whole, and their
# binaries stripped where they are installed (only theirs: others may share the folder).
function (varnel_install_bundle target destination extension)
    set (bundle "$<GENEX_EVAL:$<TARGET_PROPERTY:${target},JUCE_PLUGIN_ARTEFACT_FILE>>")
    get_target_property (name KorrinVarnel JUCE_PRODUCT_NAME)
    install (DIRECTORY "${bundle}" DESTINATION "${destination}" USE_SOURCE_PERMISSIONS)
    install (CODE "
        set (installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}.${extension}\")
        file (GLOB_RECURSE binaries \"\${installed}/*.so\" \"\${installed}/varnel-helper\" \"\${installed}/*/varnel-helper\")
        foreach (binary IN LISTS binaries)
            execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${binary}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endforeach()")
endfunction()

# Where hosts look, whatever the multiarch library folder: /usr/lib/vst3 and /usr/lib/lv2.
varnel_install_bundle (KorrinVarnel_VST3 lib/vst3 vst3)

if (TARGET KorrinVarnel_LV2)
    varnel_install_bundle (KorrinVarnel_LV2 lib/lv2 lv2)
endif()

install (TARGETS varnel-render RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# What Debian's policy asks of every package: its copyright, its changelog and a manual page
# for each command, compressed without a time stamp, so that two builds give the same files.
set (VARNEL_PACKAGE_DOC "${CMAKE_BINARY_DIR}/package-doc")
configure_file (cmake/package/changelog.in "${VARNEL_PACKAGE_DOC}/changelog" @ONLY)
configure_file (cmake/package/varnel-render.1 "${VARNEL_PACKAGE_DOC}/varnel-render.1" COPYONLY)
add_custom_command (OUTPUT "${VARNEL_PACKAGE_DOC}/changelog.gz" "${VARNEL_PACKAGE_DOC}/varnel-render.1.gz"
    COMMAND gzip -9 -n -f -k "${VARNEL_PACKAGE_DOC}/changelog" "${VARNEL_PACKAGE_DOC}/varnel-render.1"
    DEPENDS "${VARNEL_PACKAGE_DOC}/changelog" "${VARNEL_PACKAGE_DOC}/varnel-render.1"
    VERBATIM)
add_custom_target (varnel_package_doc ALL DEPENDS "${VARNEL_PACKAGE_DOC}/changelog.gz" "${VARNEL_PACKAGE_DOC}/varnel-render.1.gz")
install (FILES cmake/package/copyright "${VARNEL_PACKAGE_DOC}/changelog.gz"
    DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${VARNEL_PACKAGE_NAME}")
install (FILES "${VARNEL_PACKAGE_DOC}/varnel-render.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ${VARNEL_PACKAGE_NAME})
set (CPACK_PACKAGE_VENDOR "Korrin Audio")
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGING_INSTALL_PREFIX /usr)
set (CPACK_PACKAGE_CONTACT "Korrin Audio <packages@korrinaudio.com>")
set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The framework opens these itself when a window is shown, so no linker sees them.
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrender1, libxrandr2")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "mid/side host for one LV2 or VST3 effect plug-in")
# CPack puts the summary first and indents each line below it by one space.
set (CPACK_DEBIAN_PACKAGE_DESCRIPTION "Korrin Varnel is an audio effect plug-in, as VST3 and LV2, that hosts one
other effect plug-in in mid/side: left and right are encoded to Mid and Side,
the hosted plug-in processes them (one stereo instance, or one instance each
in Dual mono) and the result is decoded back. Its parameters reach the host
as automatable proxies, and the whole setup is saved with the project.
.
The package also holds varnel-render, which renders audio files offline
through the plug-in.")
set (CPACK_STRIP_FILES TRUE)

include (CPack)
