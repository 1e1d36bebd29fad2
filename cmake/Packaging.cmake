# Installation and the Debian package: the three programs, their manual pages, the desktop entry
# with the icon in the sizes of the icon theme, and the documentation.
# `scripts/package` builds the package; `cpack -G DEB` does the same in a configured build tree.
include(GNUInstallDirs)

set(kolvra_docdir ${CMAKE_INSTALL_DATADIR}/doc/kolvra)
set(kolvra_mandir ${CMAKE_INSTALL_MANDIR}/man1)

install(TARGETS kolvra kolvra-cli kolvra-cardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${kolvra_docdir})
install(FILES resources/CAUTION.TXT DESTINATION ${kolvra_docdir})
install(FILES resources/kolvra.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES resources/icons/hicolor/${size}x${size}/kolvra.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES resources/icons/kolvra.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The WNMP dissector, where Wireshark and tshark load Lua plugins for every user: on Debian the
# multiarch library folder (`tshark -G folders`, "Global Lua Plugins"), whatever prefix the build
# tree was configured with.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(kolvra_wireshark_plugins lib/${CMAKE_LIBRARY_ARCHITECTURE}/wireshark/plugins)
else()
  set(kolvra_wireshark_plugins ${CMAKE_INSTALL_LIBDIR}/wireshark/plugins)
endif()
install(FILES wireshark/wnmp.lua DESTINATION ${kolvra_wireshark_plugins})

# Manual pages, compressed as Debian keeps them: kolvra's is written by hand (a window has no
# --help to read); the two command-line programs' are generated from their --help, so they never
# drift from what the programs say.
find_program(HELP2MAN help2man)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(manpages)
function(kolvra_gzip_manpage source page)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${CMAKE_BINARY_DIR}/man/${page}.gz
    DEPENDS ${source}
    COMMENT "Compressing the manual page ${page}")
  set(manpages ${manpages} ${CMAKE_BINARY_DIR}/man/${page}.gz PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
kolvra_gzip_manpage(${CMAKE_SOURCE_DIR}/resources/man/kolvra.1 kolvra.1)
if(HELP2MAN)
  foreach(program kolvra-cli kolvra-cardsim)
    if(program STREQUAL "kolvra-cli")
      set(summary "card operations of Kolvra from the command line")
    else()
      set(summary "serve virtual 802.11 OEM radio cards for Kolvra")
    endif()
    add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${program}.1
      COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1
              --version-string=${PROJECT_VERSION} --name=${summary}
              --output=${CMAKE_BINARY_DIR}/man/${program}.1 $<TARGET_FILE:${program}>
      DEPENDS ${program}
      COMMENT "Writing the manual page of ${program} from its --help")
    kolvra_gzip_manpage(${CMAKE_BINARY_DIR}/man/${program}.1 ${program}.1)
  endforeach()
else()
  message(STATUS "help2man not found: kolvra-cli and kolvra-cardsim are installed without manual pages")
endif()
add_custom_target(manpages ALL DEPENDS ${manpages})
install(FILES ${manpages} DESTINATION ${kolvra_mandir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kolvra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Kolvra maintainers <maintainers@kolvra.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration utility for embedded 802.11 OEM radio cards")
string(JOIN "\n" CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Finds the 802.11 OEM radio cards built into kiosks and other devices over a serial line,"
  "the local network (raw link-layer frames) or a PCMCIA slot, reads and changes their"
  "configuration, keeps configurations in files, prints a summary, reads statistics,"
  "resets cards, loads new firmware and starts the cards' SAR radio test."
  "."
  "Includes kolvra-cli for scripted work on a fleet of cards, and kolvra-cardsim, which"
  "serves virtual cards for training and testing without hardware.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The run-time libraries are computed from the programs by dpkg-shlibdeps; setcap, which the
# post-install step calls, is the one dependency that no program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/resources/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
include(CPack)
