# What `cmake --install` puts where, and the Debian package CPack makes from it:
#   bin/instkit                 the builder
#   share/instkit/setup.exe     the wizard stub
#   share/instkit/uninstall.exe the uninstaller
# instkit finds its stubs in ../share/instkit beside itself (builder/self_path.h).
#
# The stubs are Windows programs, built by the windows preset in a tree of its own (another
# compiler, another toolchain file): a native tree cannot build them. So they are passed in,
# as the folder INSTKIT_STUB_DIR that holds both; the release preset names the windows
# preset's build folder (build/windows/src/builder, where instkit.exe finds them too), and a
# CI that builds the stubs in another job names the folder it unpacked them into. The install
# checks that both are there before it copies anything.

include(GNUInstallDirs)

set(INSTKIT_STUB_DIR "" CACHE PATH
  "Folder holding setup.exe and uninstall.exe for share/instkit (the windows preset's build/windows/src/builder)")

if(NOT WIN32 AND INSTKIT_STUB_DIR)
  # First, so that an install without its stubs stops before it copies anything.
  install(CODE "
    foreach(stub setup.exe uninstall.exe)
      if(NOT EXISTS \"${INSTKIT_STUB_DIR}/\${stub}\")
        message(FATAL_ERROR \"instkit: no \${stub} in ${INSTKIT_STUB_DIR} (INSTKIT_STUB_DIR): build the windows preset first, or name the folder that holds the stubs\")
      endif()
    endforeach()")
endif()
install(TARGETS instkit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES $<TARGET_FILE:setup> $<TARGET_FILE:uninstall> DESTINATION ${CMAKE_INSTALL_DATADIR}/instkit)
elseif(INSTKIT_STUB_DIR)
  install(FILES ${INSTKIT_STUB_DIR}/setup.exe ${INSTKIT_STUB_DIR}/uninstall.exe
          DESTINATION ${CMAKE_INSTALL_DATADIR}/instkit)
else()
  message(STATUS "instkit: INSTKIT_STUB_DIR is not set: the install holds the builder without its stubs")
endif()

# The Debian package: instkit_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME instkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "instkit")
set(CPACK_PACKAGE_CONTACT "instkit maintainers <instkit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds self-contained Windows setup programs from a TOML manifest")
set(CPACK_PACKAGE_DESCRIPTION
  "instkit turns a TOML manifest into one setup.exe: a Russian/English wizard with the\n\
compressed package inside, which installs, records and can roll back every item it makes,\n\
with an uninstaller. This package holds the builder and the Windows stubs it fills.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --sign runs the publisher's signer; osslsigncode is the usual one on Linux.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS osslsigncode)
include(CPack)

# The package's own test: made, unpacked and used as a publisher would (tests/install).
if(NOT WIN32 AND INSTKIT_STUB_DIR)
  add_subdirectory(tests/install)
endif()
